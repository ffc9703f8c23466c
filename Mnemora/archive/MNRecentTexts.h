#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstring>
#include <optional>

// The last few distinct texts decoded from UTF-8, so a text that repeats one
// of them (a node's parent is usually an id just read, roles alternate) shares
// its string instead of being decoded and allocated again. Pure lookup by
// bytes: a hit is always the very text a fresh decoding would give.
class MNRecentTexts
{
public:
    static constexpr int size = 4;

    std::optional<QString> find(QByteArrayView utf8) const
    {
        for (int k = 0; k < m_used; ++k) {
            const Slot &slot = m_slots[size_t((m_next - 1 - k + size) % size)];
            if (QByteArrayView(slot.utf8) == utf8)
                return slot.text;
        }
        return std::nullopt;
    }

    // The remembered text of these bytes, else their decoding, remembered.
    QString take(QByteArrayView utf8)
    {
        if (std::optional<QString> known = find(utf8))
            return *std::move(known);
        Slot &slot = m_slots[size_t(m_next)];
        // Resized in place: the buffer is reused once it is large enough.
        slot.utf8.resize(utf8.size());
        if (!utf8.isEmpty())
            std::memcpy(slot.utf8.data(), utf8.data(), size_t(utf8.size()));
        slot.text = QString::fromUtf8(utf8);
        m_next = (m_next + 1) % size;
        m_used = qMin(m_used + 1, size);
        return slot.text;
    }

private:
    struct Slot
    {
        QByteArray utf8;
        QString text;
    };
    std::array<Slot, size> m_slots;
    int m_next = 0;
    int m_used = 0;
};
