// Build-time tool: renders the GUI's drawings (SVG) to the pictures compiled into the program.
//
//   renderassets <source-root> <output-root> <entry>...
//
// Each entry is a path below the output root, such as "res/icons/add.png"; its drawing is the
// same path below the source root with ".svg" in place of the suffix. A ".png" entry is the
// drawing at the size it declares. A ".mng" entry is an animation: the drawing turned about its
// centre by 1/SPINNER_FRAMES of a turn per frame, SPINNER_DELAY_MS apart, looping for ever.
// Qt reads MNG but cannot write it, so the chunks are written here. Any Qt warning (an SVG
// feature the renderer does not support, say) fails the run, so a broken drawing never ships.
// Single-threaded.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int SPINNER_FRAMES = 8;       // the drawing has eight-fold symmetry: one step per dot
const int SPINNER_DELAY_MS = 100;   // nominal; the status bar steps the spinner once per block
const uint32_t MNG_TICKS_PER_SECOND = 1000;

int nQtWarnings = 0;

void CountQtWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++nQtWarnings;
    fprintf(stderr, "renderassets: %s\n", msg.toUtf8().constData());
}

// Draws the SVG turned by `degrees` about its centre, at its declared size, on transparency.
QImage RenderDrawing(QSvgRenderer& renderer, double degrees)
{
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    painter.translate(centre);
    painter.rotate(degrees);
    painter.translate(-centre);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

uint32_t Crc32(const QByteArray& bytes)
{
    static uint32_t table[256];
    static bool fTable = false;
    if (!fTable) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        fTable = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes)
        crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendU32(QByteArray& out, uint32_t n)
{
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
}

// A PNG-style chunk: length, type, data, CRC of type and data.
void AppendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    QByteArray body(type, 4);
    body.append(data);
    AppendU32(out, uint32_t(data.size()));
    out.append(body);
    AppendU32(out, Crc32(body));
}

uint32_t ReadU32(const QByteArray& bytes, int pos)
{
    return (uint32_t(uint8_t(bytes[pos])) << 24) | (uint32_t(uint8_t(bytes[pos + 1])) << 16) |
           (uint32_t(uint8_t(bytes[pos + 2])) << 8) | uint32_t(uint8_t(bytes[pos + 3]));
}

// One frame of the animation: the frame encoded as PNG, reduced to its IHDR, IDAT and IEND
// chunks (an MNG stream embeds PNG chunks without the PNG signature).
bool AppendPngFrame(QByteArray& out, const QImage& frame)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!frame.save(&buffer, "PNG"))
        return false;
    int pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t nLength = ReadU32(png, pos);
        if (nLength > uint32_t(png.size() - pos - 12))
            return false;
        const QByteArray type = png.mid(pos + 4, 4);
        if (type == "IHDR" || type == "IDAT" || type == "IEND")
            out.append(png.mid(pos, int(nLength) + 12));
        pos += int(nLength) + 12;
    }
    return pos == png.size();
}

QByteArray BuildSpinner(QSvgRenderer& renderer)
{
    const QSize size = renderer.defaultSize();
    QByteArray mng("\x8aMNG\r\n\x1a\n", 8);

    QByteArray mhdr;
    AppendU32(mhdr, uint32_t(size.width()));
    AppendU32(mhdr, uint32_t(size.height()));
    AppendU32(mhdr, MNG_TICKS_PER_SECOND);
    AppendU32(mhdr, SPINNER_FRAMES);                     // nominal layer count
    AppendU32(mhdr, SPINNER_FRAMES);                     // nominal frame count
    AppendU32(mhdr, SPINNER_FRAMES * SPINNER_DELAY_MS);  // nominal play time in ticks
    AppendU32(mhdr, 0);                                  // simplicity profile: unspecified
    AppendChunk(mng, "MHDR", mhdr);

    // Loop for ever: repeat (3), after the last iteration show the last frame (0), no extra
    // delay, the largest iteration count.
    QByteArray term;
    term.append(char(3)).append(char(0));
    AppendU32(term, 0);
    AppendU32(term, 0x7FFFFFFF);
    AppendChunk(mng, "TERM", term);

    // Framing mode 3 (each image its own frame, over a fresh background, so a frame does not
    // pile onto the one before), no subframe name, and the default interframe delay changed
    // for the rest of the stream.
    QByteArray fram;
    fram.append(char(3)).append(char(0));
    fram.append(char(2)).append(char(0)).append(char(0)).append(char(0));
    AppendU32(fram, SPINNER_DELAY_MS * MNG_TICKS_PER_SECOND / 1000);
    AppendChunk(mng, "FRAM", fram);

    for (int i = 0; i < SPINNER_FRAMES; ++i) {
        if (!AppendPngFrame(mng, RenderDrawing(renderer, 360.0 * i / SPINNER_FRAMES)))
            return QByteArray();
    }
    AppendChunk(mng, "MEND", QByteArray());
    return mng;
}

bool WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}

bool RenderEntry(const QString& strSourceRoot, const QString& strOutputRoot, const QString& strEntry)
{
    const QString strBase = strEntry.left(strEntry.lastIndexOf('.'));
    const QString strSvg = strSourceRoot + "/" + strBase + ".svg";
    const QString strOut = strOutputRoot + "/" + strEntry;
    QSvgRenderer renderer(strSvg);
    if (!renderer.isValid() || renderer.defaultSize().isEmpty()) {
        fprintf(stderr, "renderassets: cannot read the drawing %s\n", strSvg.toUtf8().constData());
        return false;
    }
    QByteArray bytes;
    if (strEntry.endsWith(".png")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!RenderDrawing(renderer, 0).save(&buffer, "PNG"))
            bytes.clear();
    } else if (strEntry.endsWith(".mng")) {
        bytes = BuildSpinner(renderer);
    } else {
        fprintf(stderr, "renderassets: %s is neither .png nor .mng\n", strEntry.toUtf8().constData());
        return false;
    }
    if (bytes.isEmpty() || !WriteFile(strOut, bytes)) {
        fprintf(stderr, "renderassets: cannot write %s\n", strOut.toUtf8().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: renderassets <source-root> <output-root> <entry>...\n");
        return 2;
    }
    // No application object: the drawings hold shapes only, which paint onto images without a
    // display or fonts (a drawing with text would warn, and so fail here).
    qInstallMessageHandler(CountQtWarnings);
    const QString strSourceRoot = QString::fromLocal8Bit(argv[1]);
    const QString strOutputRoot = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        if (!RenderEntry(strSourceRoot, strOutputRoot, QString::fromLocal8Bit(argv[i])))
            return 1;
    }
    if (nQtWarnings > 0) {
        fprintf(stderr, "renderassets: %d warning(s) while rendering\n", nQtWarnings);
        return 1;
    }
    return 0;
}
