#pragma once

#include <QIconEngine>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <map>

// The application icon with a short text (the CPU temperature) drawn across it, as a tray icon on Linux has
// no title of its own. Drawn when and at the size a consumer asks for: an XEmbed tray paints one size, a
// StatusNotifier host reads the listed sizes once per change, and without a tray host nothing is drawn.
class TitleIconEngine : public QIconEngine
{
public:
    // The sizes listed to consumers, from a 16 px panel to a 32 px one at twice the pixel density.
    static constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

    explicit TitleIconEngine(QString title);

    // The icon at size x size: the plain application icon for an empty title, otherwise the text white
    // with a dark outline over the dimmed icon. Below 32 px a number shows in whole degrees ("45°").
    static QImage draw(const QString &title, int size);

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

private:
    QString m_title;
    std::map<int, QPixmap> m_drawn;
};
