// Throughput of the update download on loopback: our transfer against the curl command-line
// client, fetching the same 100 MiB file from the same pyftpdlib server in the same run.
//
//   build/bench/bench_download [runs]        (default 5 runs each; MB here is 2^20 bytes)
//
// Prints "BENCH download_mb_s <median> MB/s" and "BENCH download_curl_cli_mb_s <median> MB/s".
// Our figure includes the fsync before the rename that the command-line client does not do.

#include "FtpTransfer.h"

// The loopback server fixture of the tests, compiled into this program.
#ifndef KORVAN_TEST_DIR
#define KORVAN_TEST_DIR KORVAN_SOURCE_DIR "/tests"
#endif
#include "../tests/support/FtpServer.cpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kFileSize = 100LL * 1024 * 1024;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double mbPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / (static_cast<double>(nanoseconds) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    korvan::test::FtpServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "the FTP server did not start: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QByteArray content(kFileSize, Qt::Uninitialized);
    for (qint64 i = 0; i < kFileSize; ++i)
        content[i] = static_cast<char>((i * 131) >> 7);
    server.writeFile(QStringLiteral("korvan2020data/bench.bin"), content);
    content.clear();

    QTemporaryDir work;
    const QString data = work.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    const QString ours = QDir(data).filePath(QStringLiteral("bench.bin"));
    const QString theirs = work.filePath(QStringLiteral("curl.bin"));

    korvan::FtpJob job;
    job.host = QStringLiteral("127.0.0.1");
    job.port = server.port();
    job.user = server.options().user;
    job.password = server.options().password;
    job.url = QStringLiteral("korvan2020data\\bench.bin");
    job.targetDir = data;

    // The account goes to curl on stdin so that it never shows in a process listing.
    const QByteArray curlConfig = QStringLiteral("user = \"%1:%2\"\nurl = \"ftp://127.0.0.1:%3/korvan2020data/bench.bin\"\n"
                                                 "output = \"%4\"\nsilent\nshow-error\n")
                                      .arg(job.user, job.password)
                                      .arg(server.port())
                                      .arg(theirs)
                                      .toUtf8();

    std::vector<double> oursRates, curlRates;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(ours);
        QElapsedTimer clock;
        clock.start();
        korvan::FtpTransfer transfer(job);
        const korvan::FtpTransferResult result = transfer.run();
        const qint64 ns = clock.nsecsElapsed();
        if (!result.allFetched() || QFileInfo(ours).size() != kFileSize) {
            std::fprintf(stderr, "our download failed: %s\n",
                         qPrintable((result.problems + QStringList(result.files.value(0).reason)).join("; ")));
            return 1;
        }
        oursRates.push_back(mbPerSecond(kFileSize, ns));

        QFile::remove(theirs);
        QProcess curl;
        clock.restart();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-K"), QStringLiteral("-")});
        curl.write(curlConfig);
        curl.closeWriteChannel();
        const bool done = curl.waitForFinished(600000);
        const qint64 curlNs = clock.nsecsElapsed();
        if (!done || curl.exitCode() != 0 || QFileInfo(theirs).size() != kFileSize) {
            std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
            return 1;
        }
        curlRates.push_back(mbPerSecond(kFileSize, curlNs));
    }

    std::printf("BENCH download_mb_s %.1f MB/s\n", median(oursRates));
    std::printf("BENCH download_curl_cli_mb_s %.1f MB/s\n", median(curlRates));
    return 0;
}
