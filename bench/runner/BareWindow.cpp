// The floor of the window run: a Qt Widgets window with one line chart and a tray icon, updated every 1.5 s.
// Options: --minimized starts hidden (only the tray icon is shown); --duration SECONDS quits after that long.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QValueAxis>

#include <cmath>
#include <csignal>
#include <cstdio>

namespace
{
constexpr int kTickMs = 1500;
constexpr int kPoints = 30;

void quitOnSignal(int)
{
    QCoreApplication::quit();
}

QIcon temperatureIcon(double temperature)
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::number(qRound(temperature)));
    return QIcon(pixmap);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool minimized = args.contains(QStringLiteral("--minimized"));
    const int durationAt = args.indexOf(QStringLiteral("--duration"));

    auto *series = new QLineSeries;
    auto *chart = new QChart;
    chart->addSeries(series);
    auto *axisX = new QValueAxis;
    auto *axisY = new QValueAxis;
    axisX->setRange(0, kPoints - 1);
    axisY->setRange(20, 100);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisX);
    series->attachAxis(axisY);
    chart->legend()->hide();

    QChartView view(chart);
    view.setRenderHint(QPainter::Antialiasing);
    view.resize(840, 720);

    QSystemTrayIcon tray(temperatureIcon(40));
    tray.setToolTip(QStringLiteral("40.0°"));
    tray.show();
    if (!minimized) {
        view.show();
    }

    int step = 0;
    QList<QPointF> points;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // A wandering temperature, so the chart and the tool tip change on every tick, as a real reading does.
        const double temperature = 50 + 10 * std::sin(step * 0.3) + (step % 7) * 0.1;
        points.append(QPointF(points.size(), temperature));
        if (points.size() > kPoints) {
            points.removeFirst();
            for (int i = 0; i < points.size(); ++i) {
                points[i].setX(i);
            }
        }
        series->replace(points);
        tray.setToolTip(QString::number(temperature, 'f', 1) + QStringLiteral("°"));
        tray.setIcon(temperatureIcon(temperature));
        ++step;
    });
    tick.start(kTickMs);

    if (durationAt >= 0 && durationAt + 1 < args.size()) {
        QTimer::singleShot(args.at(durationAt + 1).toInt() * 1000, &app, &QCoreApplication::quit);
    }
    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
