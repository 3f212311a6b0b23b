#pragma once

// Work handed from any thread to the thread that owns a QObject, one way: the caller goes on at
// once, the work runs later on the owner's thread in the order it was posted, and it is dropped
// when the object is gone before its turn.

#include <utility>

#include <QMetaObject>
#include <QObject>

namespace zbg {

// context must not be destroyed while another thread is posting to it: a worker that posts is
// joined before its context goes.
template <typename Fn>
void PostToOwner(QObject* context, Fn&& fn) {
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

} // namespace zbg
