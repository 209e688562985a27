#include "zpl_preview.h"

#include "windows1252.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QStringDecoder>
#include <QTransform>
#include <climits>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <variant>
#include <zint.h>

namespace {

constexpr int kMaxCoordinate = 32000; // the printer's own bound on positions and sizes
constexpr int kReferencePixels = 100; // the font is measured at this size and scaled to the dots

// ---- The commands ----------------------------------------------------------------------------------

struct Command {
    QChar prefix; // '^' or '~'
    QString code; // two letters in upper case; "A" for ^A, whose font letter starts the parameters
    QString params;

    QString name() const { return prefix + code; }
};

struct Format {
    QList<Command> commands; // between ^XA and ^XZ
    bool found = false;      // there was a ^XA
    bool closed = false;     // and its ^XZ
    bool more = false;       // another ^XA follows
};

// Field data and comments run to the next caret, so they may hold a tilde; other parameters end at
// either prefix. Line breaks were taken out before: the printer ignores them.
Format firstFormat(const QString& text) {
    Format format;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar prefix = text.at(i);
        if (prefix != u'^' && prefix != u'~') {
            ++i;
            continue;
        }
        QString code = text.mid(i + 1, 2).toUpper();
        qsizetype start = i + 1 + code.size();
        if (code.startsWith(u'A')) {
            code = QStringLiteral("A");
            start = i + 2;
        }
        const bool toCaret = prefix == u'^' && (code == u"FD" || code == u"FV" || code == u"FX");
        qsizetype end = start;
        while (end < n && text.at(end) != u'^' && (toCaret || text.at(end) != u'~'))
            ++end;
        i = end;
        if (!format.found) {
            format.found = prefix == u'^' && code == u"XA";
            continue;
        }
        if (prefix == u'^' && code == u"XZ") {
            format.closed = true;
            format.more = text.indexOf(QStringLiteral("^XA"), end, Qt::CaseInsensitive) >= 0;
            break;
        }
        if (prefix == u'^' && code == u"XA")
            continue; // a second start inside the format changes nothing
        format.commands.append({prefix, code, text.mid(start, end - start)});
    }
    return format;
}

// Commands that change nothing on the picture: print quantity, speed, darkness, media and mode
// settings, comments. The page settings (^PW ^LL ^PO ^PM) are read before the fields are drawn.
bool changesNothingDrawn(const QString& code) {
    static const QStringList codes{
        QStringLiteral("PQ"), QStringLiteral("PR"), QStringLiteral("MD"), QStringLiteral("MN"),
        QStringLiteral("MT"), QStringLiteral("MM"), QStringLiteral("MF"), QStringLiteral("JU"),
        QStringLiteral("JZ"), QStringLiteral("FX"), QStringLiteral("SZ"), QStringLiteral("XB"),
        QStringLiteral("PW"), QStringLiteral("LL"), QStringLiteral("PO"), QStringLiteral("PM")};
    return codes.contains(code);
}

// ---- The settings --------------------------------------------------------------------------------

enum class Rotation { Normal, Right, Inverted, Bottom };

struct FontChoice {
    QChar name = u'A';
    int height = 9;
    int width = 5; // 0: in the font's own proportion
};

struct BlockSetup {
    int width = 0;
    int lines = 1;
    int spacing = 0;
    QChar justification = u'L';
    int indent = 0;
};

struct Code128Setup {
    Rotation rotation = Rotation::Normal;
    int module = 2;
    int height = 10;
    bool line = true;
    bool lineAbove = false;
    bool checkDigit = false;
    QChar mode = u'N';
};

struct DataMatrixSetup {
    Rotation rotation = Rotation::Normal;
    int element = 0; // 0: the ^BY height shared among the rows
    int quality = 0;
    int columns = 0;
    int rows = 0;
    int symbolHeight = 10;
};

struct BoxSetup {
    int width = 1;
    int height = 1;
    int thickness = 1;
    bool white = false;
    int rounding = 0;
};

struct Field {
    bool started = false;                   // a field command came since the last ^FS
    QString origin = QStringLiteral("0,0"); // "^FO30,60" as written, for the messages
    int x = 0;
    int y = 0;
    bool typeset = false; // ^FT: the origin is the baseline (text) or the bottom (barcodes, boxes)
    std::optional<FontChoice> font;
    std::optional<Rotation> rotation;
    std::optional<BlockSetup> block;
    std::optional<QChar> hexIndicator;
    bool reverse = false;
    std::optional<QString> data;
    std::variant<std::monostate, Code128Setup, DataMatrixSetup, BoxSetup> shape;
};

struct State {
    QImage canvas;
    QStringList* warnings = nullptr;
    QStringList* skipped = nullptr;
    bool textAvailable = false;
    int homeX = 0;
    int homeY = 0;
    FontChoice defaultFont;
    Rotation defaultRotation = Rotation::Normal;
    int barModule = 2; // ^BY; its wide-to-narrow ratio matters to none of the barcodes drawn here
    int barHeight = 10;
    bool utf8 = false; // ^CI28
    bool reverseAll = false;
    Field field;
};

void warn(State& s, const QString& message) {
    if (!s.warnings->contains(message))
        s.warnings->append(message);
}

QStringList splitParams(const QString& params) {
    return params.split(u',');
}

QString param(const QStringList& p, int i) {
    return i < p.size() ? p.at(i).trimmed() : QString();
}

// The i-th parameter as a whole number kept within [low, high]; empty gives the fallback, and so
// does text that is no number, with a warning.
int number(State& s, const Command& c, const QStringList& p, int i, int fallback, int low = -kMaxCoordinate,
           int high = kMaxCoordinate) {
    const QString text = param(p, i);
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
        warn(s, QStringLiteral("%1: \"%2\" não é um número; usado %3").arg(c.name(), text).arg(fallback));
        return fallback;
    }
    return qBound(low, value, high);
}

bool yesNo(const QStringList& p, int i, bool fallback) {
    const QString text = param(p, i).toUpper();
    return text.isEmpty() ? fallback : text == u"Y";
}

std::optional<Rotation> rotationOf(const QString& text) {
    const QString t = text.trimmed().toUpper();
    if (t == u"N")
        return Rotation::Normal;
    if (t == u"R")
        return Rotation::Right;
    if (t == u"I")
        return Rotation::Inverted;
    if (t == u"B")
        return Rotation::Bottom;
    return std::nullopt;
}

// ---- Field data ----------------------------------------------------------------------------------

QString bytesToText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? fromWindows1252(bytes) : text;
}

bool isHex(QChar c) {
    return c.isDigit() || (c.toUpper() >= u'A' && c.toUpper() <= u'F');
}

// ^FH: the indicator and two hexadecimal digits stand for one byte. A run of such bytes is read as
// UTF-8 when it makes UTF-8, as Windows-1252 otherwise.
QString decodeHex(const QString& data, QChar indicator) {
    QString out;
    QByteArray run;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data.at(i) == indicator && i + 2 < data.size() && isHex(data.at(i + 1)) &&
            isHex(data.at(i + 2))) {
            run.append(static_cast<char>(data.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
            continue;
        }
        out += bytesToText(run);
        run.clear();
        out += data.at(i);
    }
    return out + bytesToText(run);
}

// ---- Drawing -------------------------------------------------------------------------------------

// One field in its own frame, before rotation: `frame` is what ^FO places, `anchor` the point ^FT
// places, `ink` a rectangle holding all the ink (text may reach past its frame).
struct Drawing {
    QRectF frame;
    QPointF anchor;
    QRectF ink;
    std::function<void(QPainter&)> paint;
};

enum class Ink { Black, White, Invert };

int degrees(Rotation r) {
    switch (r) {
    case Rotation::Right:
        return 90;
    case Rotation::Inverted:
        return 180;
    case Rotation::Bottom:
        return 270;
    case Rotation::Normal:
        break;
    }
    return 0;
}

QTransform placement(const Field& f, const Drawing& d, Rotation rotation, int homeX, int homeY) {
    QTransform turn;
    turn.rotate(degrees(rotation));
    const QPointF at(f.x + homeX, f.y + homeY);
    const QPointF from = f.typeset ? turn.map(d.anchor) : turn.mapRect(d.frame).topLeft();
    return turn * QTransform::fromTranslate(at.x() - from.x(), at.y() - from.y());
}

// Paints the drawing into a mask and lays the mask's dots on the label, so text, bars and boxes come
// out as whole dots the way the print head makes them.
void stamp(State& s, const Drawing& d, Rotation rotation, Ink ink) {
    const Field& f = s.field;
    const QTransform place = placement(f, d, rotation, s.homeX, s.homeY);
    const QRect box = place.mapRect(d.ink).toAlignedRect() & s.canvas.rect();
    if (box.isEmpty()) {
        warn(s, QStringLiteral("o campo em %1 fica fora da etiqueta").arg(f.origin));
        return;
    }
    QImage mask(box.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.setTransform(place * QTransform::fromTranslate(-box.left(), -box.top()));
        d.paint(painter);
    }
    for (int y = 0; y < box.height(); ++y) {
        const uchar* m = mask.constScanLine(y);
        uchar* dot = s.canvas.scanLine(box.top() + y) + box.left();
        for (int x = 0; x < box.width(); ++x) {
            if (m[x] < 128)
                continue;
            dot[x] = ink == Ink::Black ? 0 : ink == Ink::White ? 255 : 255 - dot[x];
        }
    }
}

Ink fieldInk(const State& s, bool white = false) {
    if (s.field.reverse != s.reverseAll)
        return Ink::Invert;
    return white ? Ink::White : Ink::Black;
}

// ---- Text ----------------------------------------------------------------------------------------

// The width-to-height proportion of the printer's bitmap fonts' cells; the scalable ones are
// square when their width equals their height.
double cellProportion(QChar font) {
    switch (font.toUpper().unicode()) {
    case 'A':
        return 5.0 / 9;
    case 'B':
        return 7.0 / 11;
    case 'C':
    case 'D':
        return 10.0 / 18;
    case 'E':
        return 15.0 / 28;
    case 'F':
        return 13.0 / 26;
    case 'G':
        return 40.0 / 60;
    case 'H':
        return 13.0 / 21;
    default:
        return 1.0;
    }
}

// The sans-serif at one ^A size: glyphs are drawn at the reference size and scaled so that the
// ascent and descent together take `height` dots.
struct TextStyle {
    QFont font;
    double scaleX = 1;
    double scaleY = 1;
    double ascent = 0; // in dots
    int height = 0;

    double width(const QString& text) const { return QFontMetricsF(font).horizontalAdvance(text) * scaleX; }
};

TextStyle textStyle(const FontChoice& choice) {
    TextStyle style;
    style.font = QFont(QStringLiteral("DejaVu Sans"));
    style.font.setStyleHint(QFont::SansSerif);
    style.font.setPixelSize(kReferencePixels);
    style.font.setStyleStrategy(QFont::NoAntialias);
    style.font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(style.font);
    style.height = choice.height;
    style.scaleY = choice.height / (metrics.ascent() + metrics.descent());
    const double stretch =
        choice.width > 0 ? (double(choice.width) / choice.height) / cellProportion(choice.name) : 1.0;
    style.scaleX = style.scaleY * stretch;
    style.ascent = metrics.ascent() * style.scaleY;
    return style;
}

void drawText(QPainter& painter, const TextStyle& style, double x, double top, const QString& text) {
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(style.font);
    painter.translate(x, top);
    painter.scale(style.scaleX, style.scaleY);
    painter.drawText(QPointF(0, style.ascent / style.scaleY), text);
    painter.restore();
}

struct BlockLine {
    QString text;
    double x = 0;
    double gap = 0; // added to each space when the line is justified
};

// Splits a word that does not fit a line on its own, with a hyphen at each break.
QStringList breakWord(const QString& word, const TextStyle& style, double room) {
    QStringList pieces;
    QString rest = word;
    while (style.width(rest) > room && rest.size() > 1) {
        qsizetype k = rest.size() - 1;
        while (k > 1 && style.width(rest.left(k) + u'-') > room)
            --k;
        pieces.append(rest.left(k) + u'-');
        rest = rest.mid(k);
    }
    pieces.append(rest);
    return pieces;
}

// ^FB: words wrapped into lines of the block's width ("\&" breaks a line), the second and later
// lines indented, each line justified.
QList<BlockLine> wrap(const QString& text, const TextStyle& style, const BlockSetup& block) {
    QList<BlockLine> lines;
    const auto room = [&] { return double(block.width - (lines.isEmpty() ? 0 : block.indent)); };
    const auto finish = [&](const QString& line, bool lastOfParagraph) {
        BlockLine out{line, lines.isEmpty() ? 0.0 : double(block.indent), 0};
        const double free = room() - style.width(line);
        const QChar j = block.justification;
        if (j == u'C')
            out.x += free / 2;
        else if (j == u'R')
            out.x += free;
        else if (j == u'J' && !lastOfParagraph && line.count(u' ') > 0)
            out.gap = free / line.count(u' ');
        lines.append(out);
    };
    for (const QString& paragraph : text.split(QStringLiteral("\\&"))) {
        QString line;
        const QStringList words = paragraph.split(u' ');
        for (qsizetype w = 0; w < words.size(); ++w) {
            const QString candidate = line.isEmpty() ? words.at(w) : line + u' ' + words.at(w);
            if (style.width(candidate) <= room() || (line.isEmpty() && words.at(w).isEmpty())) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty())
                finish(line, false);
            QStringList pieces = breakWord(words.at(w), style, room());
            line = pieces.takeLast();
            for (const QString& piece : pieces)
                finish(piece, false);
        }
        finish(line, true);
    }
    return lines;
}

void drawBlockLine(QPainter& painter, const TextStyle& style, const BlockLine& line, double top) {
    if (line.gap <= 0) {
        drawText(painter, style, line.x, top, line.text);
        return;
    }
    double x = line.x;
    for (const QString& word : line.text.split(u' ')) {
        drawText(painter, style, x, top, word);
        x += style.width(word + u' ') + line.gap;
    }
}

void drawTextField(State& s, const QString& text) {
    Field& f = s.field;
    if (!s.textAvailable) {
        warn(s, QStringLiteral("os textos não foram desenhados: o programa não abriu a parte gráfica "
                               "(QGuiApplication)"));
        return;
    }
    const FontChoice choice = f.font.value_or(s.defaultFont);
    const TextStyle style = textStyle(choice);
    const Rotation rotation = f.rotation.value_or(s.defaultRotation);
    const double margin = choice.height; // glyphs may reach a little past their cell
    Drawing d;
    if (!f.block) {
        const double width = style.width(text);
        d.frame = QRectF(0, 0, width, choice.height);
        d.anchor = QPointF(0, style.ascent);
        d.paint = [style, text](QPainter& p) { drawText(p, style, 0, 0, text); };
    } else {
        const BlockSetup block = *f.block;
        if (block.width <= 0) {
            warn(s, QStringLiteral("o texto em %1 não é impresso: ^FB sem largura").arg(f.origin));
            return;
        }
        const QList<BlockLine> lines = wrap(text, style, block);
        if (lines.size() > block.lines)
            warn(s, QStringLiteral("o texto em %1 não cabe em %2 linha(s) de ^FB: o que sobra é impresso "
                                   "sobre a última")
                        .arg(f.origin)
                        .arg(block.lines));
        const double step = choice.height + block.spacing;
        d.frame = QRectF(0, 0, block.width, block.lines * step - block.spacing);
        d.anchor = QPointF(0, (block.lines - 1) * step + style.ascent);
        d.paint = [style, lines, block, step](QPainter& p) {
            for (qsizetype i = 0; i < lines.size(); ++i)
                drawBlockLine(p, style, lines.at(i), qMin<qsizetype>(i, block.lines - 1) * step);
        };
    }
    d.ink = d.frame.adjusted(-margin, -margin, margin, margin);
    stamp(s, d, rotation, fieldInk(s));
}

// ---- Barcodes ------------------------------------------------------------------------------------

struct ZintDelete {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using ZintSymbol = std::unique_ptr<zint_symbol, ZintDelete>;

ZintSymbol newSymbol(int symbology, int inputMode) {
    ZintSymbol symbol(ZBarcode_Create());
    if (symbol) {
        symbol->symbology = symbology;
        symbol->input_mode = inputMode;
        symbol->show_hrt = 0;
        symbol->output_options = BARCODE_NO_QUIET_ZONES;
    }
    return symbol;
}

// The dark modules of the encoded symbol, as rectangles counted in modules, read from libzint's
// vector output. Empty with `failure` set when the data cannot be encoded; libzint's remarks on a
// symbol it still made (a wrong check digit, say) go to `remark`.
QList<QRect> encode(zint_symbol* symbol, const QByteArray& data, QString* failure, QString* remark) {
    if (!symbol) {
        *failure = QStringLiteral("sem memória");
        return {};
    }
    const int code = ZBarcode_Encode_and_Buffer_Vector(
        symbol, reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()), 0);
    if (code >= ZINT_ERROR || !symbol->vector || symbol->width <= 0) {
        *failure = QString::fromUtf8(symbol->errtxt);
        return {};
    }
    if (code != 0)
        *remark = QString::fromUtf8(symbol->errtxt);
    const double unit = symbol->vector->width / symbol->width;
    QList<QRect> modules;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next) {
        if (r->colour == 8) // white, drawn by the background
            continue;
        modules.append(QRect(qRound(r->x / unit), qRound(r->y / unit), qRound(r->width / unit),
                             qRound(r->height / unit)));
    }
    return modules;
}

QByteArray barcodeBytes(const State& s, const QString& text) {
    return s.utf8 ? text.toUtf8() : toWindows1252(text);
}

struct Code128Data {
    QString text; // what the bars hold, as characters
    int symbology = BARCODE_CODE128B;
    QStringList dropped; // invocations with no counterpart here
};

// Mode N data may carry the printer's invocations. ">9" ">:" ">;" open in subset A, B or C and ">5"
// ">6" ">7" switch subsets: libzint picks subsets itself, so they are dropped, and a symbol that
// never asks for subset C is kept out of it, as the printer keeps it in subset B. "><" is a '>'.
// The others (FNC1 to FNC4, shift) cannot be passed to libzint: they are dropped with a warning,
// and that symbol differs from the printed one.
Code128Data code128Data(const QString& data) {
    Code128Data out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data.at(i) != u'>' || i + 1 >= data.size()) {
            out.text += data.at(i);
            continue;
        }
        const QChar k = data.at(++i);
        if (k == u'<')
            out.text += u'>';
        else if ((k == u';' && i == 1) || k == u'5')
            out.symbology = BARCODE_CODE128;
        else if (!((k == u'9' || k == u':') && i == 1) && k != u'6' && k != u'7')
            out.dropped.append(QStringLiteral(">") + k);
    }
    return out;
}

void drawCode128(State& s, const Code128Setup& setup, const QString& data) {
    const Field& f = s.field;
    Code128Data prepared;
    int inputMode = DATA_MODE;
    QByteArray bytes;
    if (setup.mode == u'D') {
        // GS1-128: application identifiers in parentheses; spaces only help the reader.
        prepared.symbology = BARCODE_GS1_128;
        prepared.text = QString(data).remove(u' ');
        inputMode = GS1_MODE | GS1PARENS_MODE;
        bytes = prepared.text.toLatin1();
    } else {
        prepared = setup.mode == u'A' ? Code128Data{data, BARCODE_CODE128, {}} : code128Data(data);
        bytes = barcodeBytes(s, prepared.text);
        if (setup.mode == u'U')
            warn(s, QStringLiteral("^BC em %1: o modo U não é desenhado; desenhado como Code 128 simples")
                        .arg(f.origin));
    }
    if (!prepared.dropped.isEmpty())
        warn(s,
             QStringLiteral("^BC em %1: as invocações %2 não são desenhadas; as barras diferem das impressas")
                 .arg(f.origin, prepared.dropped.join(u' ')));
    if (setup.checkDigit)
        warn(s, QStringLiteral("^BC em %1: o dígito de verificação UCC não é desenhado").arg(f.origin));
    const ZintSymbol symbol = newSymbol(prepared.symbology, inputMode);
    QString failure;
    QString remark;
    const QList<QRect> bars = encode(symbol.get(), bytes, &failure, &remark);
    if (bars.isEmpty()) {
        warn(s,
             QStringLiteral("^BC em %1: \"%2\" não pôde ser codificado (%3)").arg(f.origin, data, failure));
        return;
    }
    if (!remark.isEmpty())
        warn(s, QStringLiteral("^BC em %1: %2").arg(f.origin, remark));

    const int module = setup.module;
    const int barsWidth = symbol->width * module;
    const QString line =
        setup.mode == u'D' ? QString::fromUtf8(reinterpret_cast<const char*>(symbol->text)) : prepared.text;
    const bool withLine = setup.line && !line.isEmpty() && s.textAvailable;
    const FontChoice lineFont{u'0', 10 + 5 * module, 0};
    const TextStyle style = withLine ? textStyle(lineFont) : TextStyle();
    const int gap = withLine ? 2 * module : 0;
    const int lineHeight = withLine ? lineFont.height : 0;
    const int barsTop = setup.lineAbove ? lineHeight + gap : 0;
    const double lineWidth = withLine ? style.width(line) : 0;
    const double lineX = (barsWidth - lineWidth) / 2;
    const double lineTop = setup.lineAbove ? 0 : setup.height + gap;

    Drawing d;
    d.frame = QRectF(0, 0, barsWidth, setup.height + gap + lineHeight);
    d.anchor = QPointF(0, barsTop + setup.height);
    d.ink = d.frame.united(QRectF(lineX, lineTop, lineWidth, lineHeight)).adjusted(-module, 0, module, 0);
    d.paint = [=](QPainter& p) {
        for (const QRect& bar : bars)
            p.drawRect(QRect(bar.x() * module, barsTop, bar.width() * module, setup.height));
        if (withLine)
            drawText(p, style, lineX, lineTop, line);
    };
    if (setup.line && !line.isEmpty() && !s.textAvailable)
        warn(s, QStringLiteral("os textos não foram desenhados: o programa não abriu a parte gráfica "
                               "(QGuiApplication)"));
    stamp(s, d, setup.rotation, fieldInk(s));
}

// The libzint size of an ECC 200 symbol of `rows` × `columns` modules; 0 when there is none.
int dataMatrixSize(int rows, int columns) {
    static const int squares[] = {10, 12, 14, 16, 18, 20, 22, 24, 26,  32,  36,  40,
                                  44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};
    static const QSize rectangles[] = {{18, 8}, {32, 8}, {26, 12}, {36, 12}, {36, 16}, {48, 16}};
    if (rows == columns) {
        for (int i = 0; i < int(std::size(squares)); ++i) {
            if (squares[i] == rows)
                return i + 1;
        }
    }
    for (int i = 0; i < int(std::size(rectangles)); ++i) {
        if (rectangles[i] == QSize(columns, rows))
            return 25 + i;
    }
    return 0;
}

// ECC 200 only, with the data as bytes: the escape sequences that ^BX's parameter g introduces are
// not read, they are data here.
void drawDataMatrix(State& s, const DataMatrixSetup& setup, const QString& data) {
    const Field& f = s.field;
    if (setup.quality != 200)
        warn(s, QStringLiteral("^BX em %1: a qualidade %2 não é desenhada; desenhado em ECC 200")
                    .arg(f.origin)
                    .arg(setup.quality));
    const ZintSymbol symbol = newSymbol(BARCODE_DATAMATRIX, DATA_MODE);
    int size = 0;
    if (setup.rows > 0 || setup.columns > 0) {
        const int rows = setup.rows > 0 ? setup.rows : setup.columns;
        const int columns = setup.columns > 0 ? setup.columns : setup.rows;
        size = dataMatrixSize(rows, columns);
        if (size == 0)
            warn(s, QStringLiteral("^BX em %1: não há símbolo de %2×%3 módulos; o tamanho segue os dados")
                        .arg(f.origin)
                        .arg(rows)
                        .arg(columns));
    }
    if (symbol) {
        symbol->option_2 = size;
        symbol->option_3 = DM_SQUARE;
    }
    QString failure;
    QString remark;
    const QList<QRect> modules = encode(symbol.get(), barcodeBytes(s, data), &failure, &remark);
    if (modules.isEmpty()) {
        warn(s,
             QStringLiteral("^BX em %1: \"%2\" não pôde ser codificado (%3)").arg(f.origin, data, failure));
        return;
    }
    const int element =
        setup.element > 0 ? setup.element : qMax(1, qRound(double(setup.symbolHeight) / symbol->rows));
    Drawing d;
    d.frame = QRectF(0, 0, symbol->width * element, symbol->rows * element);
    d.anchor = d.frame.bottomLeft();
    d.ink = d.frame;
    d.paint = [modules, element](QPainter& p) {
        for (const QRect& m : modules)
            p.drawRect(QRect(m.x() * element, m.y() * element, m.width() * element, m.height() * element));
    };
    stamp(s, d, setup.rotation, fieldInk(s));
}

// ---- Boxes ---------------------------------------------------------------------------------------

// A frame `thickness` dots wide inside width × height; solid when the sides meet (a line). The
// rounding 1 to 8 takes that many eighths of half the shorter side as the corners' radius.
void drawBox(State& s, const BoxSetup& box) {
    Drawing d;
    d.frame = QRectF(0, 0, box.width, box.height);
    d.anchor = d.frame.bottomLeft();
    d.ink = d.frame;
    d.paint = [box](QPainter& p) {
        const QRectF outer(0, 0, box.width, box.height);
        const double radius = box.rounding * qMin(box.width, box.height) / 16.0;
        const bool solid = 2 * box.thickness >= qMin(box.width, box.height);
        if (radius <= 0)
            p.drawRect(outer);
        else
            p.drawRoundedRect(outer, radius, radius);
        if (solid)
            return;
        const QRectF inner = outer.adjusted(box.thickness, box.thickness, -box.thickness, -box.thickness);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        const double innerRadius = radius - box.thickness;
        if (innerRadius <= 0)
            p.drawRect(inner);
        else
            p.drawRoundedRect(inner, innerRadius, innerRadius);
    };
    stamp(s, d, Rotation::Normal, fieldInk(s, box.white));
}

// ---- The commands' effects -----------------------------------------------------------------------

void finishField(State& s) {
    Field& f = s.field;
    if (const auto* box = std::get_if<BoxSetup>(&f.shape)) {
        drawBox(s, *box);
    } else if (!f.data) {
        if (f.started)
            warn(s, QStringLiteral("o campo em %1 não tem ^FD: nada foi desenhado").arg(f.origin));
    } else {
        const QString text = f.hexIndicator ? decodeHex(*f.data, *f.hexIndicator) : *f.data;
        if (const auto* code128 = std::get_if<Code128Setup>(&f.shape))
            drawCode128(s, *code128, text);
        else if (const auto* matrix = std::get_if<DataMatrixSetup>(&f.shape))
            drawDataMatrix(s, *matrix, text);
        else
            drawTextField(s, text);
    }
    f = Field();
}

void setOrigin(State& s, const Command& c, bool typeset) {
    const QStringList p = splitParams(c.params);
    Field& f = s.field;
    f.x = number(s, c, p, 0, 0, 0);
    f.y = number(s, c, p, 1, 0, 0);
    f.typeset = typeset;
    f.origin = c.name() + c.params.trimmed();
}

// ^Afo,h,w: a missing height is the ^CF height; a missing width keeps the font's proportion when the
// height was given.
void setFont(State& s, const Command& c) {
    const QString params = c.params;
    FontChoice font = s.defaultFont;
    if (!params.isEmpty() && params.at(0) != u',')
        font.name = params.at(0);
    const QStringList p = splitParams(params.mid(1));
    if (const auto rotation = rotationOf(param(p, 0)))
        s.field.rotation = rotation;
    const bool heightGiven = !param(p, 1).isEmpty();
    font.height = number(s, c, p, 1, s.defaultFont.height, 1);
    font.width = number(s, c, p, 2, heightGiven ? 0 : s.defaultFont.width, 0);
    s.field.font = font;
}

void setDefaultFont(State& s, const Command& c) {
    const QStringList p = splitParams(c.params);
    FontChoice& font = s.defaultFont;
    if (!param(p, 0).isEmpty())
        font.name = param(p, 0).at(0);
    const bool heightGiven = !param(p, 1).isEmpty();
    font.height = number(s, c, p, 1, font.height, 1);
    font.width = number(s, c, p, 2, heightGiven ? 0 : font.width, 0);
}

void setBlock(State& s, const Command& c) {
    const QStringList p = splitParams(c.params);
    BlockSetup block;
    block.width = number(s, c, p, 0, 0, 0);
    block.lines = number(s, c, p, 1, 1, 1, 9999);
    block.spacing = number(s, c, p, 2, 0, -9999, 9999);
    const QString j = param(p, 3).toUpper();
    if (j == u"C" || j == u"R" || j == u"J")
        block.justification = j.at(0);
    block.indent = number(s, c, p, 4, 0, 0, 9999);
    s.field.block = block;
}

void setBarDefaults(State& s, const Command& c) {
    const QStringList p = splitParams(c.params);
    s.barModule = number(s, c, p, 0, s.barModule, 1, 10);
    s.barHeight = number(s, c, p, 2, s.barHeight, 1);
}

void setCode128(State& s, const Command& c) {
    const QStringList p = splitParams(c.params);
    Code128Setup setup;
    setup.rotation = rotationOf(param(p, 0)).value_or(s.defaultRotation);
    setup.module = s.barModule;
    setup.height = number(s, c, p, 1, s.barHeight, 1);
    setup.line = yesNo(p, 2, true);
    setup.lineAbove = yesNo(p, 3, false);
    setup.checkDigit = yesNo(p, 4, false);
    const QString mode = param(p, 5).toUpper();
    if (mode == u"U" || mode == u"A" || mode == u"D")
        setup.mode = mode.at(0);
    s.field.shape = setup;
}

void setDataMatrix(State& s, const Command& c) {
    const QStringList p = splitParams(c.params);
    DataMatrixSetup setup;
    setup.rotation = rotationOf(param(p, 0)).value_or(s.defaultRotation);
    setup.element = number(s, c, p, 1, 0, 0);
    setup.quality = number(s, c, p, 2, 0, 0);
    setup.columns = number(s, c, p, 3, 0, 0, 144);
    setup.rows = number(s, c, p, 4, 0, 0, 144);
    setup.symbolHeight = s.barHeight;
    s.field.shape = setup;
}

// ^GBw,h,t,c,r: width and height are at least the thickness.
void setBox(State& s, const Command& c) {
    const QStringList p = splitParams(c.params);
    BoxSetup box;
    box.thickness = number(s, c, p, 2, 1, 1);
    box.width = qMax(box.thickness, number(s, c, p, 0, box.thickness, 1));
    box.height = qMax(box.thickness, number(s, c, p, 1, box.thickness, 1));
    box.white = param(p, 3).toUpper() == u"W";
    box.rounding = number(s, c, p, 4, 0, 0, 8);
    s.field.shape = box;
}

void apply(State& s, const Command& c) {
    if (c.prefix == u'~') {
        if (!s.skipped->contains(c.name()))
            s.skipped->append(c.name());
        return;
    }
    const QString& code = c.code;
    const QStringList p = splitParams(c.params);
    Field& f = s.field;
    const bool fieldCommand = code == u"FO" || code == u"FT" || code == u"A" || code == u"FB" ||
                              code == u"FH" || code == u"FR" || code == u"FD" || code == u"FV" ||
                              code == u"BC" || code == u"BX" || code == u"GB";
    if (fieldCommand)
        f.started = true;
    if (code == u"FO" || code == u"FT")
        setOrigin(s, c, code == u"FT");
    else if (code == u"FD" || code == u"FV")
        f.data = c.params;
    else if (code == u"FS")
        finishField(s);
    else if (code == u"A")
        setFont(s, c);
    else if (code == u"FB")
        setBlock(s, c);
    else if (code == u"FH")
        f.hexIndicator = c.params.isEmpty() ? QChar(u'_') : c.params.at(0);
    else if (code == u"FR")
        f.reverse = true;
    else if (code == u"FW")
        s.defaultRotation = rotationOf(param(p, 0)).value_or(s.defaultRotation);
    else if (code == u"CF")
        setDefaultFont(s, c);
    else if (code == u"CI")
        s.utf8 = number(s, c, p, 0, 0, 0, 36) == 28;
    else if (code == u"LH") {
        s.homeX = number(s, c, p, 0, 0, 0);
        s.homeY = number(s, c, p, 1, 0, 0);
    } else if (code == u"LR")
        s.reverseAll = yesNo(p, 0, false);
    else if (code == u"BY")
        setBarDefaults(s, c);
    else if (code == u"BC")
        setCode128(s, c);
    else if (code == u"BX")
        setDataMatrix(s, c);
    else if (code == u"GB")
        setBox(s, c);
    else if (!changesNothingDrawn(code) && !s.skipped->contains(c.name()))
        s.skipped->append(c.name());
}

// ---- The page ------------------------------------------------------------------------------------

struct Page {
    QSize size;
    bool inverted = false; // ^POI: printed upside down
    bool mirrored = false; // ^PMY
};

int defaultDpi(int dotsPerMm) {
    switch (dotsPerMm) {
    case 6:
        return 152;
    case 12:
        return 300;
    case 24:
        return 600;
    default:
        return 203;
    }
}

// ^PW and ^LL hold for the whole label, wherever they stand; the last one counts.
Page readPage(State& s, const QList<Command>& commands, int dotsPerMm) {
    Page page;
    const int dpi = defaultDpi(dotsPerMm);
    page.size = QSize(4 * dpi, 6 * dpi);
    for (const Command& c : commands) {
        if (c.prefix != u'^')
            continue;
        const QStringList p = splitParams(c.params);
        if (c.code == u"PW" || c.code == u"LL") {
            const bool width = c.code == u"PW";
            const int fallback = width ? page.size.width() : page.size.height();
            const int value = number(s, c, p, 0, fallback, 1, INT_MAX);
            if (value > ZplPreview::kMaxDots)
                warn(s, QStringLiteral("%1%2 passa do máximo de %3 pontos: desenhado com %3")
                            .arg(c.name())
                            .arg(value)
                            .arg(ZplPreview::kMaxDots));
            (width ? page.size.rwidth() : page.size.rheight()) = qMin(value, ZplPreview::kMaxDots);
        } else if (c.code == u"PO") {
            page.inverted = param(p, 0).toUpper() == u"I";
        } else if (c.code == u"PM") {
            page.mirrored = yesNo(p, 0, false);
        }
    }
    return page;
}

bool textAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

ZplPreview::Result ZplPreview::render(const QString& zpl, const Options& options) {
    Result result;
    if (options.dotsPerMm != 6 && options.dotsPerMm != 8 && options.dotsPerMm != 12 &&
        options.dotsPerMm != 24) {
        result.error =
            QStringLiteral("resolução de %1 pontos/mm não existe nas impressoras (use 6, 8, 12 ou 24)")
                .arg(options.dotsPerMm);
        return result;
    }
    QString text = zpl;
    text.remove(u'\r').remove(u'\n');
    if (text.trimmed().isEmpty()) {
        result.error = QStringLiteral("o texto da etiqueta está vazio");
        return result;
    }
    const Format format = firstFormat(text);
    if (!format.found) {
        result.error = QStringLiteral("o texto não contém uma etiqueta ZPL (^XA … ^XZ)");
        return result;
    }

    State s;
    s.warnings = &result.warnings;
    s.skipped = &result.skipped;
    s.textAvailable = textAvailable();
    if (!format.closed)
        warn(s, QStringLiteral("a etiqueta não termina com ^XZ: desenhado o que veio antes"));
    if (format.more)
        warn(s, QStringLiteral("o texto tem mais de uma etiqueta: só a primeira foi desenhada"));
    const Page page = readPage(s, format.commands, options.dotsPerMm);
    s.canvas = QImage(page.size, QImage::Format_Grayscale8);
    if (s.canvas.isNull()) {
        result.error = QStringLiteral("não há memória para uma etiqueta de %1×%2 pontos")
                           .arg(page.size.width())
                           .arg(page.size.height());
        return result;
    }
    s.canvas.fill(Qt::white);
    for (const Command& c : format.commands)
        apply(s, c);
    if (s.field.started)
        finishField(s); // a field cut short by the end of the label

    QImage image = s.canvas;
    if (page.inverted || page.mirrored)
        image = image.mirrored(page.inverted != page.mirrored, page.inverted);
    image.setDotsPerMeterX(options.dotsPerMm * 1000);
    image.setDotsPerMeterY(options.dotsPerMm * 1000);
    result.image = image;
    return result;
}

ZplPreview::Result ZplPreview::render(const QString& zpl) {
    return render(zpl, Options());
}

bool ZplPreview::Result::savePng(const QString& path, QString* error) const {
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (image.isNull())
        return fail(QStringLiteral("não há imagem da etiqueta para gravar"));
    QImageWriter writer(path, "png");
    if (!writer.write(image))
        return fail(QStringLiteral("não foi possível gravar a imagem da etiqueta em \"%1\" (%2)")
                        .arg(path, writer.errorString()));
    return true;
}
