#include "runner/window/TitleIconEngine.h"
#include "app/ui/components/AppStyle.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

// The application icon scaled once per listed size; other sizes are scaled when asked for.
QImage scaledBase(int size)
{
    static const QImage source(QStringLiteral(":/assets/icons/zelvora.png"));
    static std::map<int, QImage> scaled;
    if (auto found = scaled.find(size); found != scaled.end()) {
        return found->second;
    }
    QImage image = source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (std::find(std::begin(TitleIconEngine::kSizes), std::end(TitleIconEngine::kSizes), size) !=
        std::end(TitleIconEngine::kSizes)) {
        scaled.emplace(size, image);
    }
    return image;
}

// One line of text laid out: its glyphs, its width and the distance from its top to the baseline.
struct ShapedLine {
    QList<QGlyphRun> runs;
    qreal width = 0;
    qreal ascent = 0;
};

ShapedLine shapedLine(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return {layout.glyphRuns(), line.naturalTextWidth(), line.ascent()};
}

} // namespace

TitleIconEngine::TitleIconEngine(QString title) : m_title(std::move(title)) {}

QImage TitleIconEngine::draw(const QString &title, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage base = scaledBase(size);
    if (title.isEmpty()) {
        painter.drawImage(0, 0, base);
        return image;
    }
    // The number fills the icon's width, white with a dark outline, over a dimmed drop, so it reads at 16 px
    // on light and dark panels alike.
    painter.setOpacity(0.85);
    painter.drawImage(0, 0, base);
    painter.setOpacity(1.0);
    QString text = title;
    if (size < 32) {
        bool ok = false;
        const double value = QString(title).remove(QChar(0x00B0)).toDouble(&ok);
        if (ok) {
            text = QString::number(qRound(value)) + QChar(0x00B0);
        }
    }
    QFont font;
    font.setBold(true);
    font.setPixelSize(size);
    const qreal fullWidth = shapedLine(text, font).width;
    font.setPixelSize(qMax(6, static_cast<int>(size * qMin(1.0, size / fullWidth) * 0.98)));
    // Shaped once; each copy below only places the same glyphs.
    const ShapedLine line = shapedLine(text, font);
    const QPointF origin((size - line.width) / 2, (size + QFontMetricsF(font).capHeight()) / 2);
    const auto drawAt = [&line](QPainter &on, QPointF baseline) {
        for (const QGlyphRun &run : line.runs) {
            on.drawGlyphRun(baseline - QPointF(0, line.ascent), run);
        }
    };

    // The outline: the text in black shifted round a circle of half the outline's width, laid under the
    // white text. Glyphs come from the font's cache, so this costs a few blits, where stroking the
    // text's outline path cost most of a status update.
    const qreal radius = qMax(0.75, size / 24.0);
    const int steps = radius > 1.5 ? 16 : 8;
    QImage halo(size, size, QImage::Format_ARGB32_Premultiplied);
    halo.fill(Qt::transparent);
    {
        QPainter outline(&halo);
        outline.setPen(AppStyle::kTrayTextOutline);
        for (int i = 0; i < steps; ++i) {
            const qreal angle = 2 * M_PI * i / steps;
            drawAt(outline, origin + QPointF(radius * std::cos(angle), radius * std::sin(angle)));
        }
    }
    painter.setOpacity(200 / 255.0);
    painter.drawImage(0, 0, halo);
    painter.setOpacity(1.0);
    painter.setPen(AppStyle::kTrayText);
    drawAt(painter, origin);
    return image;
}

QPixmap TitleIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State)
{
    const int side = qMax(1, qMin(size.width(), size.height()));
    auto found = m_drawn.find(side);
    if (found == m_drawn.end()) {
        found = m_drawn.emplace(side, QPixmap::fromImage(draw(m_title, side))).first;
    }
    return found->second;
}

void TitleIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    const int side = qMin(rect.width(), rect.height());
    const QPixmap drawn = pixmap(QSize(side, side), mode, state);
    painter->drawPixmap(
        QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side),
        drawn);
}

QList<QSize> TitleIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (int size : kSizes) {
        sizes << QSize(size, size);
    }
    return sizes;
}

QIconEngine *TitleIconEngine::clone() const
{
    return new TitleIconEngine(m_title);
}

QString TitleIconEngine::key() const
{
    return QStringLiteral("TitleIconEngine");
}
