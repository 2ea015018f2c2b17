#pragma once

#include <QProcess>

namespace korvan::test {

// A child process that the test owning it stops, also when the test fails.
struct ChildProcess {
    QProcess process;
    ~ChildProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace korvan::test
