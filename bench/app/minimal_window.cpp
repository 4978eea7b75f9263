// The start-up baseline: a plain Qt Widgets program with what a desktop
// program shows at the least — a maximized main window with a menu bar of a
// few menus, a toolbar of a few buttons with icons, a list of sixteen rows in
// two columns and a label — written the ordinary way, with none of our code.
//
// It reports the way pivora-builder-startup-report does: the steady-clock time
// (nanoseconds) when its window is first exposed ("window shown") and when
// the first frame of it has been painted ("first frame"), then it ends. The
// watcher below is the same rule as the one in tests/support/startup_report.cpp,
// written again here so that the baseline stays free of our code.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

long long steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class FirstFrameWatcher : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Expose && !shown_) {
            auto* window = qobject_cast<QWindow*>(receiver);
            if (window && window->isTopLevel() && window->isExposed()) {
                shown_ = window;
                std::printf("minimal: window shown %lld\n", steadyNanoseconds());
                std::fflush(stdout);
            }
        } else if (event->type() == QEvent::Paint && shown_ && !painted_) {
            auto* widget = qobject_cast<QWidget*>(receiver);
            if (widget && widget->window()->windowHandle() == shown_) {
                painted_ = true;
                // Runs once the whole frame has been painted and handed on.
                QMetaObject::invokeMethod(
                    this,
                    [] {
                        std::printf("minimal: first frame %lld\n", steadyNanoseconds());
                        std::fflush(stdout);
                        std::_Exit(0);
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QWindow* shown_ = nullptr;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FirstFrameWatcher watcher;
    application.installEventFilter(&watcher);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal Qt program"));
    QStyle* style = window.style();
    const QIcon newIcon = style->standardIcon(QStyle::SP_FileIcon);
    const QIcon openIcon = style->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon saveIcon = style->standardIcon(QStyle::SP_DialogSaveButton);
    const QIcon deleteIcon = style->standardIcon(QStyle::SP_TrashIcon);
    const QIcon helpIcon = style->standardIcon(QStyle::SP_DialogHelpButton);
    const QIcon aboutIcon = style->standardIcon(QStyle::SP_MessageBoxInformation);
    const QIcon quitIcon = style->standardIcon(QStyle::SP_DialogCloseButton);

    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* newAction = file->addAction(newIcon, QStringLiteral("&New"));
    QAction* saveAction = file->addAction(saveIcon, QStringLiteral("&Save"));
    file->addSeparator();
    file->addAction(quitIcon, QStringLiteral("&Quit"), &application, &QApplication::quit);
    QMenu* edit = window.menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* addAction = edit->addAction(openIcon, QStringLiteral("&Add files"));
    QAction* deleteAction = edit->addAction(deleteIcon, QStringLiteral("&Delete"));
    QMenu* view = window.menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("&Larger"));
    view->addAction(QStringLiteral("&Smaller"));
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(helpIcon, QStringLiteral("&Contents"));
    help->addAction(aboutIcon, QStringLiteral("&About"));

    QToolBar* toolbar = window.addToolBar(QStringLiteral("Main"));
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->addAction(newAction);
    toolbar->addAction(saveAction);
    toolbar->addSeparator();
    toolbar->addAction(addAction);
    toolbar->addAction(deleteAction);

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    auto* list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Files")});
    for (int row = 1; row <= 16; ++row) list->addTopLevelItem(new QTreeWidgetItem({QString::number(row), QString()}));
    list->setFixedWidth(250);
    layout->addWidget(list);
    layout->addWidget(new QLabel(QStringLiteral("Nothing chosen yet")), 1, Qt::AlignTop);
    window.setCentralWidget(central);

    window.resize(1280, 720);
    window.showMaximized();
    return application.exec();
}
