/*
 * Draws the program's icons and its about-window picture with QPainter. IconOf renders one drawing
 * routine at five sizes into a QIcon. RoundBadge puts a white mark on a coloured disc for the
 * progress list. DrawStream draws the arrows used by the tray icon and the product picture.
 * DrawStream takes its colour from the painter's current brush, so callers set the brush before
 * each call.
 */
#include "engine/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <functional>

namespace {

constexpr double Pi = 3.14159265358979323846;

// One square picture drawn at several sizes, so that each size is crisp rather than scaled.
QIcon IconOf(const std::function<void(QPainter&, double)>& draw)
{
    QIcon icon;
    // The drawing routine receives each size and scales every coordinate by it.
    for (const int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, size);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A line ending in an arrow head, for a stream of data.
void DrawStream(QPainter& painter, QPointF from, QPointF to, double width)
{
    // The shaft ends 1.2 widths before the tip, so its round cap stays hidden under the head. The
    // head reaches 2.2 widths back and 1.4 widths to either side; with no pen it is only filled,
    // and the painter is left without a pen.
    painter.setPen(QPen(painter.brush().color(), width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(from, QPointF(to.x() - width * 1.2, to.y()));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygonF({QPointF(to.x() - width * 2.2, to.y() - width * 1.4),
                                   QPointF(to.x(), to.y()),
                                   QPointF(to.x() - width * 2.2, to.y() + width * 1.4)}));
}

QIcon RoundBadge(const QColor& colour, const std::function<void(QPainter&, double)>& drawMark)
{
    return IconOf([colour, drawMark](QPainter& painter, double size) {
        painter.setPen(QPen(colour.darker(140), size / 16));
        painter.setBrush(colour);
        // The disc is inset by one pen width, size/16, so the outline centred on its edge stays
        // inside the pixmap; at 32 pixels both the inset and the pen are 2.
        const double edge = size / 16;
        painter.drawEllipse(QRectF(edge, edge, size - 2 * edge, size - 2 * edge));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        drawMark(painter, size);
    });
}

} // namespace

QIcon StreamsPicture()
{
    return IconOf([](QPainter& painter, double size) {
        QLinearGradient background(0, 0, 0, size);
        background.setColorAt(0, QColor(0, 122, 153));
        background.setColorAt(1, QColor(0, 63, 102));
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5, size / 5);
        painter.setBrush(Qt::white);
        // The width is at least 1.5 pixels so the arrows stay visible at 16 pixels, where 16/11
        // would give about 1.45; at 64 pixels it is about 5.8.
        const double width = std::max(1.5, size / 11);
        const double rows[] = {0.27, 0.5, 0.73};
        const double starts[] = {0.15, 0.28, 0.2};
        for (int i = 0; i < 3; ++i) {
            DrawStream(painter, QPointF(size * starts[i], size * rows[i]), QPointF(size * 0.86, size * rows[i]),
                       width);
        }
    });
}

QIcon SendingPicture()
{
    return RoundBadge(QColor(46, 160, 67), [](QPainter& painter, double size) {
        painter.drawPolygon(QPolygonF({QPointF(size * 0.38, size * 0.27), QPointF(size * 0.74, size * 0.5),
                                       QPointF(size * 0.38, size * 0.73)}));
    });
}

QIcon StoppedPicture()
{
    return RoundBadge(QColor(140, 140, 140), [](QPainter& painter, double size) {
        // The square spans 32% to 68% of each side, so it sits centred in the disc.
        painter.drawRect(QRectF(size * 0.32, size * 0.32, size * 0.36, size * 0.36));
    });
}

QPixmap ProductPicture(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, QColor(0, 63, 102));
    background.setColorAt(1, QColor(0, 140, 160));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(0, 0, width, height), 12, 12);

    // Waves of data flowing from a source on the left into lines on the right.
    const QColor waveColours[] = {QColor(255, 210, 80), QColor(120, 230, 160), QColor(150, 200, 255),
                                  QColor(255, 150, 120)};
    const double top = height * 0.18;
    const double step = height * 0.14;
    for (int i = 0; i < 4; ++i) {
        QPainterPath wave;
        const double baseline = top + step * i;
        wave.moveTo(width * 0.08, baseline);
        // Sampled every 2 pixels from 8% to 62% of the width. The term 4π·x/width gives two sine
        // periods across the full width, and the offset of i radians keeps the four waves out of
        // step.
        for (double x = width * 0.08; x <= width * 0.62; x += 2) {
            wave.lineTo(x, baseline + std::sin((x / width) * 4 * Pi + i) * height * 0.04);
        }
        painter.setPen(QPen(waveColours[i], 3, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(wave);
        // The brush carries the wave colour into DrawStream, which takes its pen colour from it.
        painter.setBrush(waveColours[i]);
        // The curve's height at 62% of the width, so each arrow starts level with its wave's end
        // and slants to the baseline at its tip.
        const double waveEnd = baseline + std::sin(0.62 * 4 * Pi + i) * height * 0.04;
        DrawStream(painter, QPointF(width * 0.64, waveEnd), QPointF(width * 0.92, baseline), 3);
    }

    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(height / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, height * 0.72, width, height * 0.26), Qt::AlignCenter, QStringLiteral("Pylfex5"));
    return pixmap;
}
