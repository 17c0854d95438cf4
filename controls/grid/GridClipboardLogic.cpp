// Pure text side of the grid's clipboard.
#include "GridClipboardLogic.h"

namespace gridlogic {

// Every line feed starts another line, so a trailing one leaves a last line with no fields. For
// example, foreign "a,b\n" gives [a, b] and then [].
std::vector<PasteLine> SplitPasteText(QStringView text, bool ownFormat)
{
    std::vector<PasteLine> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
        QStringView line = lf < 0 ? text.mid(start) : text.mid(start, lf - start);
        // In foreign text, a carriage return is instead removed by the trimming of each field.
        if (ownFormat && line.endsWith(QLatin1Char('\r'))) line.chop(1);

        PasteLine fields;
        while (!line.isEmpty()) {
            qsizetype sep = -1;
            for (qsizetype i = 0; i < line.size(); ++i) {
                const QChar c = line[i];
                // Adjacent separators give an empty field: "a\t\tb" splits into a, "", b.
                if (c == QLatin1Char('\t') || (!ownFormat && c == QLatin1Char(','))) {
                    sep = i;
                    break;
                }
            }
            QStringView field = sep < 0 ? line : line.left(sep);
            line = sep < 0 ? QStringView() : line.mid(sep + 1);
            fields.push_back(ownFormat ? field : field.trimmed());
        }
        lines.push_back(std::move(fields));
        if (lf < 0) break;
        start = lf + 1;
    }
    return lines;
}

} // namespace gridlogic
