// Draws the program's pictures: the splash picture (480 x 320, 24 bits per pixel) and the icon in
// the sizes a desktop asks for. Run by scripts/gen_images.sh; its output is kept in res/.

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QtMath>
#include <cstdio>
#include <vector>

namespace {

// 72 / 0.0254 is about 2834.6 dots per metre, truncated here.
constexpr int kDotsPerMetre = 2834;  // 72 dots per inch

QImage DrawSplash() {
    // RGB888 has no alpha, so the BMP saved from it has 24 bits per pixel. Its 480 x 320 size
    // matches the frame the splash window falls back to.
    QImage picture(480, 320, QImage::Format_RGB888);
    picture.setDotsPerMeterX(kDotsPerMetre);
    picture.setDotsPerMeterY(kDotsPerMetre);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The centre (240, 140) lies a little above the middle. The farthest corner is 300 from it,
    // under the radius of 320, so the corners come to about 0.94 of the way to the dark end
    // colour.
    QRadialGradient ground(QPointF(240, 140), 320);
    ground.setColorAt(0.0, QColor(40, 90, 220));
    ground.setColorAt(1.0, QColor(10, 25, 110));
    painter.fillRect(picture.rect(), ground);

    // Rings of ones and zeros around the centre, brighter towards the middle. A fixed seed keeps
    // the picture the same each time it is drawn.
    QRandomGenerator digits(20261216);
    const QPointF centre(240, 135);
    QFont digitFont(QStringLiteral("DejaVu Sans Mono"));
    for (int ring = 0; ring < 7; ++ring) {
        // Seven rings run from radius 28 out to 28 + 6 * 24 = 172.
        const double radius = 28 + ring * 24;
        // There is one digit per 14 pixels of circumference, so the first ring gets int(2π · 28 /
        // 14) = 12 digits.
        const int count = static_cast<int>(2 * M_PI * radius / 14);
        // Going outward, digits shrink from 15 to 9 pixels and the pen's alpha falls by 25 per
        // ring, from 240 to 90.
        digitFont.setPixelSize(15 - ring);
        painter.setFont(digitFont);
        painter.setPen(QColor(150 + ring * 5, 210 - ring * 12, 255, 240 - ring * 25));
        for (int i = 0; i < count; ++i) {
            // Each ring starts 0.2 radians further round, so digits of neighbouring rings do not
            // line up.
            const double angle = 2 * M_PI * i / count + ring * 0.2;
            const QPointF at = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
            painter.save();
            painter.translate(at);
            // Turning by the angle plus 90 degrees sets each digit along its ring, with its foot
            // towards the centre.
            painter.rotate(qRadiansToDegrees(angle) + 90);
            // The 12 x 16 box is centred on the translated origin, so each digit's centre falls on
            // its ring point.
            painter.drawText(QRectF(-6, -8, 12, 16), Qt::AlignCenter,
                             digits.bounded(2) == 0 ? QStringLiteral("0") : QStringLiteral("1"));
            painter.restore();
        }
    }
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 112, 480, 46), Qt::AlignCenter, QStringLiteral("Quillet"));

    // A translucent dark band over the bottom 42 pixels (278 to 320) sits under the caption line
    // drawn next.
    painter.fillRect(QRectF(0, 278, 480, 42), QColor(0, 0, 60, 150));
    // If this font is missing, Qt picks another that has the glyphs.
    QFont line(QStringLiteral("WenQuanYi Micro Hei"));
    line.setPixelSize(20);
    painter.setFont(line);
    painter.setPen(QColor(235, 240, 255));
    painter.drawText(QRectF(0, 278, 480, 42), Qt::AlignCenter, QStringLiteral("便携式移动加密软件 · 随身守护您的文件"));
    painter.end();
    return picture;
}

QImage DrawIcon(int side) {
    QImage icon(side, side, QImage::Format_ARGB32);
    // The transparent fill keeps everything outside the rounded square see-through.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    // The icon is drawn once in 64 x 64 units and scaled: a side of 16 scales by 0.25, a side of
    // 256 by 4.
    painter.scale(side / 64.0, side / 64.0);

    QLinearGradient blue(0, 0, 0, 64);
    blue.setColorAt(0, QColor(60, 120, 240));
    blue.setColorAt(1, QColor(20, 50, 160));
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // A padlock: the shackle, then the body with its keyhole.
    painter.setPen(QPen(QColor(255, 214, 80), 6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree. 0 to 180 * 16 draws the ellipse's upper half as the
    // arch, whose ends at y 23 meet the two legs.
    painter.drawArc(QRectF(20, 10, 24, 26), 0, 180 * 16);
    painter.drawLine(QPointF(20, 23), QPointF(20, 30));
    painter.drawLine(QPointF(44, 23), QPointF(44, 30));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 214, 80));
    painter.drawRoundedRect(QRectF(14, 29, 36, 27), 5, 5);
    // The keyhole is painted in the background's lower blue over the body: a round head with a
    // slot below it.
    painter.setBrush(QColor(20, 50, 160));
    painter.drawEllipse(QRectF(28.5, 36, 7, 7));
    painter.drawRect(QRectF(30.5, 41, 3, 8));
    painter.end();
    return icon;
}

QByteArray PngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes the image as PNG into memory through the buffer.
    image.save(&buffer, "PNG");
    return bytes;
}

// Appends the low 16 bits low byte first, so 0x1234 becomes the bytes 0x34, 0x12.
void PutLe16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

// The low half goes first, so the whole value is stored little-endian.
void PutLe32(QByteArray& out, qint64 value) {
    PutLe16(out, static_cast<int>(value & 0xFFFF));
    PutLe16(out, static_cast<int>((value >> 16) & 0xFFFF));
}

// An icon file whose images are stored as PNG, as Windows reads them since Vista.
QByteArray IconFile(const std::vector<int>& sides) {
    std::vector<QByteArray> images;
    for (int side : sides) {
        images.push_back(PngOf(DrawIcon(side)));
    }
    QByteArray out;
    // This 6-byte header holds a reserved 0, type 1 for an icon, and then the image count.
    PutLe16(out, 0);
    PutLe16(out, 1);
    PutLe16(out, static_cast<int>(sides.size()));
    // Image data starts after the header and one 16-byte entry per image. With the five sizes in
    // main, that is 6 + 16 * 5 = 86.
    qint64 offset = 6 + 16 * static_cast<qint64>(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // A size byte of 0 stands for 256, which one byte cannot hold.
        const int side = sides[i] >= 256 ? 0 : sides[i];
        out.append(static_cast<char>(side));
        out.append(static_cast<char>(side));
        out.append('\0');  // no palette
        out.append('\0');
        PutLe16(out, 1);   // planes
        PutLe16(out, 32);  // bits per pixel
        PutLe32(out, images[i].size());
        PutLe32(out, offset);
        // Each offset moves on by the previous PNG's length, so the images follow in directory
        // order.
        offset += images[i].size();
    }
    for (const QByteArray& image : images) {
        out.append(image);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object comes before any drawing, because painting text on the images relies
    // on the font system it sets up.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images OUTPUT_FOLDER\n");
        // Exit status 2 marks wrong usage; 1 marks a failed write.
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!DrawSplash().save(folder + QStringLiteral("/splash.bmp"), "BMP")) {
        std::fprintf(stderr, "make_images: cannot write splash.bmp\n");
        return 1;
    }
    QFile icon(folder + QStringLiteral("/quillet.ico"));
    // write returns -1 on failure, and flush catches a failure to write out buffered bytes.
    if (!icon.open(QIODevice::WriteOnly) || icon.write(IconFile({16, 24, 32, 48, 256})) < 0 || !icon.flush()) {
        std::fprintf(stderr, "make_images: cannot write quillet.ico\n");
        return 1;
    }
    // Also writes the icon by itself as a 256-pixel PNG.
    DrawIcon(256).save(folder + QStringLiteral("/quillet.png"), "PNG");
    return 0;
}
