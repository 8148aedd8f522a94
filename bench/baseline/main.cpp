// A minimal Qt 6 tray app, measured side by side with the alarm clock.
//   baseline [--no-player] [--play FILE --at MS_SINCE_EPOCH]
// --no-player: no QMediaPlayer is created. --play/--at: the ready player plays FILE at that
// wall-clock time, the floor for an alarm's onset. Tick times go to the logging category
// "baseline.tick" (off by default), as the alarm clock's go to "zegarnik.tick".
#include <QApplication>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <memory>

Q_LOGGING_CATEGORY(lcTick, "baseline.tick", QtWarningMsg)

namespace {

class Window final : public QLabel
{
public:
    Window()
    {
        setWindowTitle(QStringLiteral("Baseline"));
        setAlignment(Qt::AlignCenter);
        resize(420, 420);
    }

protected:
    // As in any tray app, closing only hides.
    void closeEvent(QCloseEvent* event) override
    {
        hide();
        event->ignore();
    }
};

QIcon trayIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(Qt::darkBlue);
    painter.drawEllipse(2, 2, 28, 28);
    return QIcon(pixmap);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    const bool withPlayer = !args.contains(QStringLiteral("--no-player"));
    const qsizetype playAt = args.indexOf(QStringLiteral("--play"));
    const qsizetype atAt = args.indexOf(QStringLiteral("--at"));

    Window window;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&window] {
        const QDateTime now = QDateTime::currentDateTime();
        qCDebug(lcTick, "%lld", now.toMSecsSinceEpoch());
        window.setText(now.time().toString(QStringLiteral("HH:mm:ss")));
    });
    timer.start(1000);

    QSystemTrayIcon tray(trayIcon());
    QObject::connect(&tray, &QSystemTrayIcon::activated, &window,
                     [&window](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger)
                             window.setVisible(!window.isVisible());
                     });
    tray.show();

    std::unique_ptr<QMediaPlayer> player;
    if (withPlayer) {
        player = std::make_unique<QMediaPlayer>();
        auto* output = new QAudioOutput(player.get());
        output->setVolume(1.0f);
        player->setAudioOutput(output);
    }
    if (player && playAt > 0 && playAt + 1 < args.size() && atAt > 0 && atAt + 1 < args.size()) {
        const QUrl file = QUrl::fromLocalFile(args.at(playAt + 1));
        const qint64 at = args.at(atAt + 1).toLongLong();
        const qint64 wait = qMax<qint64>(0, at - QDateTime::currentMSecsSinceEpoch());
        QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, player.get(),
                           [&player, file] {
                               player->setSource(file);
                               player->play();
                           });
    }

    window.show();
    return QApplication::exec();
}
