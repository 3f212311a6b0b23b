#pragma once

// The output file of a run as its set-up finds it from the name the user gave: one path per file,
// whatever name led to it, so that the run's lock, its journal, its merge file and the command
// that resumes it all lie beside the file itself.

#include <string>

#include "common/result.h"
#include "harvest/output_kind.h"

namespace zbg {

// The user's name for the output of the kind with the kind's extension (KindExtension) added
// unless the name ends in it already, in any case: "a.v2" becomes "a.v2.csv", "x.XLSX" stays. A
// name that ends in "/", or whose last part is "." or "..", names a folder and is refused
// (messages::kOutputNamesAFolder).
Result<std::string> OutputFileName(const std::string& name, OutputKind kind = OutputKind::Sjis);

// The file a run on path writes. A symbolic link at path is resolved here, once: the real path of
// the link's folder and its target, again while the target is a link; a link to a missing file
// counts as that file when the file's folder is there. Refused (LocalFile, the message naming the
// path or folder): a folder, a device, a FIFO or a socket; a file with another name (a hard link,
// which a merge's rename would part from it); a missing folder; a name that the file's journal,
// lock or merge file would make too long for the file system. An absent file is no refusal.
Result<std::string> ResolveOutputPath(const std::string& path);

} // namespace zbg
