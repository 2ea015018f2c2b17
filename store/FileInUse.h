#pragma once

#include <QString>

namespace korvan {

// While this process has a table file open, the file carries a shared advisory lock, so that a
// download in another copy of the program leaves it alone instead of replacing it underneath.
// Marks count: the lock goes with the last unmark of a path. A mark that cannot be taken (a
// download holds the file that moment) is skipped; the open goes on.
//
// The lock lives on a descriptor of its own, closed only when no mark of the path is left, that
// is after the table engine has closed the file: closing a descriptor drops the engine's own
// record locks on the file.
void markInUse(const QString &path);
void unmarkInUse(const QString &path);

// An exclusive hold of a file for replacing it: taken only when no program marks the file in use.
class ExclusiveFileUse {
public:
    ExclusiveFileUse() = default;
    ~ExclusiveFileUse() { release(); }
    ExclusiveFileUse(const ExclusiveFileUse &) = delete;
    ExclusiveFileUse &operator=(const ExclusiveFileUse &) = delete;

    // True when PATH is now held (also when it does not exist or cannot be opened: then there is
    // no one to disturb); false when another handle marks it in use.
    bool acquire(const QString &path);
    void release();

private:
    int m_fd = -1;
};

} // namespace korvan
