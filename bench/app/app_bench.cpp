// pivora-bench-app: how long the desktop program takes from its start to its
// window being shown, against a minimal Qt program doing only that, both on
// the offscreen screen in the same run; and the processor time its main loop
// uses while it waits with nothing to do.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 9;

// Milliseconds from starting the program to its "window shown" line; nothing
// when it did not come.
std::optional<double> timeToShown(const QString& program, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000)) return std::nullopt;
    QByteArray output;
    while (!output.contains("window shown")) {
        if (!process.waitForReadyRead(30000)) break;
        output += process.readAllStandardOutput();
    }
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    process.waitForFinished(10000);
    if (!output.contains("window shown")) return std::nullopt;
    return elapsed;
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
    env.insert(QStringLiteral("PIVORA_BENCH_SHOWN"), QStringLiteral("exit"));

    const QString program = QStringLiteral(PIVORA_PROGRAM);
    const QString minimal = QStringLiteral(PIVORA_MINIMAL_PROGRAM);
    // One run of each first, so that both start from a warm file cache.
    timeToShown(program, env);
    timeToShown(minimal, env);
    std::vector<double> programTimes, minimalTimes;
    for (int i = 0; i < kRuns; ++i) {
        const auto p = timeToShown(program, env);
        const auto m = timeToShown(minimal, env);
        if (!p || !m) {
            std::fprintf(stderr, "pivora-bench-app: a program did not report its window\n");
            return 1;
        }
        programTimes.push_back(*p);
        minimalTimes.push_back(*m);
    }
    const double p = median(programTimes), m = median(minimalTimes);
    std::printf("start-up to window shown (offscreen, median of %d): pivora-builder %.1f ms, minimal Qt window %.1f ms, "
                "ratio %.2f (target <= 1.5)\n",
                kRuns, p, m, p / m);

    // Idle: the program waits in its loop with nothing to do.
    env.insert(QStringLiteral("PIVORA_BENCH_SHOWN"), QStringLiteral("print"));
    QProcess idle;
    idle.setProcessEnvironment(env);
    idle.start(program, {});
    QByteArray output;
    while (!output.contains("window shown") && idle.waitForReadyRead(30000)) output += idle.readAllStandardOutput();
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
