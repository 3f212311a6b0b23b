#pragma once

// What the run control needs of the window, and nothing more: the criteria as shown, the boxes,
// the remembered output, folder and kind, the database the run starts from and the taskbar. MainWindow
// implements it; RunControl knows the window only through it.

#include <functional>
#include <string>

#include "common/program_folder.h"
#include "harvest/crawl_criteria.h"

class QWidget;

namespace zbg {

class Database;
class Dialogs;

class RunView {
public:
    // The window the run's boxes stand over.
    virtual QWidget& Window() = 0;
    virtual Dialogs& Dlg() = 0;
    virtual const ProgramFolder& Folder() const = 0;
    // The window's connection: a run that skips duplicates empties its shop table before it starts,
    // and the worker opens its own connection on the same file.
    virtual Database& Db() = 0;

    // The criteria as the controls show them now; the output path is the caller's.
    virtual CrawlCriteria TakeCriteria() const = 0;
    // False when the keyword holds a character CP932 cannot: it would reach the site as '?'.
    virtual bool KeywordFits() const = 0;
    // Switches the criteria controls on or off.
    virtual void SetCriteriaEnabled(bool enabled) = 0;

    // The output file of the last run this window started (empty when none is known), and setting it.
    virtual std::string RememberedOutput() const = 0;
    virtual void RememberOutput(const std::string& path) = 0;
    // The folder of the last file chosen in the save dialog (empty when none is known), and setting it.
    virtual std::string RememberedFolder() const = 0;
    virtual void RememberFolder(const std::string& folder) = 0;
    // The kind of output last chosen in the save dialog (Shift-JIS when none is known), and setting it.
    virtual OutputKind RememberedKind() const = 0;
    virtual void RememberKind(OutputKind kind) = 0;
    // Writes the window's last choices, as closing the window does.
    virtual void SaveSettings() = 0;

    // The taskbar's progress can be shown.
    virtual bool TaskbarAvailable() const = 0;
    // Runs a handler; an exception that escapes it goes to the general error display.
    virtual void Handle(const std::function<void()>& handler) = 0;

protected:
    ~RunView() = default;
};

} // namespace zbg
