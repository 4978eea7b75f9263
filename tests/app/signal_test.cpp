// The desktop program ended by a signal while its window builds a pack,
// where the file system has no unnamed files: the hidden temporary file goes
// with it, an earlier pack stays as it was, and the process still ends by
// that signal.
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "desktop_fixture.h"

namespace pivora::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(DesktopProgramSignals, ABuildEndedBySignalLeavesNoHiddenTemporaryFile) {
    TemporaryFolder home;
    const fs::path out = fs::path(home.native) / "out";
    fs::create_directories(out);
    const fs::path pack = out / "pack.tovi";
    std::ofstream(pack, std::ios::binary) << "an earlier pack";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.native));
    const QString program =
        QString::fromLocal8Bit(qgetenv("PIVORA_PROGRAM_DIR")) + QStringLiteral("/pivora-builder-signalled-build");
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {QString::fromStdString(pack.string()),
                                QString::fromStdString(home.native + "/.config")});
        ASSERT_TRUE(process.waitForStarted(60000)) << program.toStdString();
        QByteArray said;
        while (!said.contains("held\n") && process.waitForReadyRead(60000)) said += process.readAllStandardOutput();
        ASSERT_TRUE(said.contains("held\n")) << said.constData() << process.readAllStandardError().constData();
        // Under its hidden temporary name while it is held.
        const std::set<std::string> whileHeld = namesIn(out);
        EXPECT_EQ(whileHeld.size(), 2u);
        EXPECT_TRUE(std::any_of(whileHeld.begin(), whileHeld.end(),
                                [](const std::string& name) { return name.starts_with(".pack.tovi."); }));
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal), 0);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), signal);  // the signal that ended it
        EXPECT_EQ(namesIn(out), std::set<std::string>{"pack.tovi"});
        EXPECT_EQ(fileText(pack.string()), "an earlier pack");
    }
}

}  // namespace
}  // namespace pivora::test
