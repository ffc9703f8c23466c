#include "attachments/MNByteCount.h"

#include <cmath>

using namespace Qt::StringLiterals;

QString MNByteCount::fileStyle(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + u" B"_s;
    const double value = double(bytes);
    // Each unit keeps the digits a reader compares: whole kilobytes, a tenth of a
    // megabyte, a hundredth of a gigabyte. A value that rounds up to the next unit
    // is written in that unit ("1 MB", not "1000 KB").
    if (std::round(value / 1e3) < 1000)
        return QString::number(std::round(value / 1e3), 'f', 0) + u" KB"_s;
    if (std::round(value / 1e5) < 10000)
        return QString::number(value / 1e6, 'f', 1) + u" MB"_s;
    return QString::number(value / 1e9, 'f', 2) + u" GB"_s;
}
