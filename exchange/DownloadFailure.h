#pragma once

#include "FtpTransfer.h"

#include <QString>

namespace korvan {

// True when a download did not simply succeed: a problem of the job was recorded (server away,
// login refused, nothing matching, a folder or listing that failed, ...), a matching file was not
// fetched, or writing locally failed.
bool downloadFailed(const FtpTransferResult &result);

// What the user reads after a failed download from HOST at PORT, one failure a line; empty when
// the download did not fail. Names the server by host and port only (never the account or its
// password), then every problem of the job and every file not fetched with its reason:
//
//   The download from update.example.org port 21 failed:
//   - the server refused the login
//   - Mgr.ADT was not replaced: the local file is in use by another program
//
// The window shows it in the error box; "korvan-data download" prints it.
QString downloadFailureText(const QString &host, int port, const FtpTransferResult &result);

} // namespace korvan
