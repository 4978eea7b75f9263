// pivora-bench-app: how long the desktop program takes from its start to its
// main window being shown and to the first frame of it being painted, against
// a plain Qt Widgets program showing a maximized window with a menu bar, a
// toolbar, a sixteen-row list and a label, both on the offscreen screen in the
// same run; and the processor time its main loop uses while it waits with
// nothing to do.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 15;

long long steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The steady-clock time a report line of the output gives ("… window shown
// 123456789"); nothing when the line is missing.
std::optional<long long> reportedTime(const QByteArray& output, const QByteArray& what) {
    const qsizetype at = output.indexOf(what + ' ');
    if (at < 0) return std::nullopt;
    qsizetype end = output.indexOf('\n', at);
    if (end < 0) end = output.size();
    bool ok = false;
    const long long value = output.mid(at + what.size() + 1, end - at - what.size() - 1).trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

struct StartupTimes {
    double shown = 0;       // ms from starting the process to its window first exposed
    double firstFrame = 0;  // ms to the first frame of that window painted
};

// Both programs report their own steady-clock times, and the process is
// started on the same clock, so the pipe's delays count for neither.
std::optional<StartupTimes> startupTimes(const QString& program, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    const long long start = steadyNanoseconds();
    process.start(program, {});
    if (!process.waitForStarted(10000)) return std::nullopt;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    const auto shown = reportedTime(output, "window shown");
    const auto frame = reportedTime(output, "first frame");
    if (!shown || !frame) return std::nullopt;
    return StartupTimes{static_cast<double>(*shown - start) / 1e6, static_cast<double>(*frame - start) / 1e6};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// utime + stime of the process in clock ticks.
std::optional<long long> processorTicks(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto close = line.rfind(')');  // the name may hold spaces
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    QDir(home.path()).mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    const QString config = home.path() + QStringLiteral("/offscreen.json");
    {
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,
                           "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);

    const QString program = QStringLiteral(PIVORA_PROGRAM);
    const QString minimal = QStringLiteral(PIVORA_MINIMAL_PROGRAM);
    // One run of each first, so that both start from a warm file cache.
    startupTimes(program, env);
    startupTimes(minimal, env);
    std::vector<double> programShown, programFrame, minimalShown, minimalFrame;
    for (int i = 0; i < kRuns; ++i) {
        const auto p = startupTimes(program, env);
        const auto m = startupTimes(minimal, env);
        if (!p || !m) {
            std::fprintf(stderr, "pivora-bench-app: a program did not report its window and its first frame\n");
            return 1;
        }
        programShown.push_back(p->shown);
        programFrame.push_back(p->firstFrame);
        minimalShown.push_back(m->shown);
        minimalFrame.push_back(m->firstFrame);
    }
    const double ps = median(programShown), ms = median(minimalShown);
    const double pf = median(programFrame), mf = median(minimalFrame);
    std::printf("start-up to window shown (offscreen, median of %d): pivora-builder %.1f ms, minimal Qt program with "
                "menus, toolbar, list and label %.1f ms, ratio %.2f (target <= 1.3)\n",
                kRuns, ps, ms, ps / ms);
    std::printf("start-up to first frame painted (offscreen, median of %d): pivora-builder %.1f ms, minimal Qt program "
                "%.1f ms, ratio %.2f (target <= 1.3)\n",
                kRuns, pf, mf, pf / mf);

    // Idle: the program waits in its loop with nothing to do.
    env.insert(QStringLiteral("PIVORA_STARTUP_REPORT"), QStringLiteral("print"));
    QProcess idle;
    idle.setProcessEnvironment(env);
    idle.start(program, {});
    QByteArray output;
    while (!output.contains("first frame") && idle.waitForReadyRead(30000)) output += idle.readAllStandardOutput();
    QThread::msleep(300);  // let the first events of the shown window pass
    const auto before = processorTicks(idle.processId());
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(2000);
    const auto after = processorTicks(idle.processId());
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    idle.kill();
    idle.waitForFinished(5000);
    if (!before || !after) {
        std::fprintf(stderr, "pivora-bench-app: could not read the idle program's processor time\n");
        return 1;
    }
    const double used = static_cast<double>(*after - *before) / 100.0;  // USER_HZ is 100 on Linux
    std::printf("idle main loop over %.1f s: %.3f s of processor time, ratio %.4f of one core (target ~ 0)\n",
                seconds, used, used / seconds);
    return 0;
}
