#pragma once

#include <QByteArray>
#include <QString>

namespace korvan {

// While this process has a table file open, the file carries a shared lock that says "in use",
// so that a download in another copy of the program leaves it alone instead of replacing it
// underneath. The lock sits on one byte of the table engine's lock page that the engine itself
// never locks, so it never stands in the way of the engine's own locks, also where the file
// system turns whole-file locks into record locks (network shares).
//
// Marks count per file (device and inode, so every path to the file is the same file): the lock
// goes with the last unmark. A mark that cannot be taken at once (a download holds the file that
// moment) is taken again at the next mark of the file; the open goes on.
//
// The lock lives on a descriptor of its own, closed only when no mark of the file is left, that
// is after the table engine has closed the file: closing any descriptor of a file drops the
// process's record locks on it, the engine's too.
class FileInUseMark {
public:
    FileInUseMark() = default;
    ~FileInUseMark() { unmark(); }
    FileInUseMark(const FileInUseMark &) = delete;
    FileInUseMark &operator=(const FileInUseMark &) = delete;

    void mark(const QString &path);
    void unmark();

private:
    QByteArray m_key;
};

// An exclusive hold of a file for replacing it: taken only when no program, this one included,
// marks the file in use.
class ExclusiveFileUse {
public:
    ExclusiveFileUse() = default;
    ~ExclusiveFileUse() { release(); }
    ExclusiveFileUse(const ExclusiveFileUse &) = delete;
    ExclusiveFileUse &operator=(const ExclusiveFileUse &) = delete;

    // True when PATH is now held (also when it does not exist or cannot be opened: then there is
    // no one to disturb); false when a handle marks it in use.
    bool acquire(const QString &path);
    void release();

private:
    int m_fd = -1;
};

} // namespace korvan
