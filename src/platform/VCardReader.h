#pragma once

// The reader of vCard files behind the contact store.

#include "platform/ContactStore.h"

#include <QByteArrayView>

#include <memory>
#include <vector>

namespace vcard {

// The most cards kept of one file: far more than any address book holds, and
// what is held stays small whatever a file is made of.
inline constexpr std::size_t cardLimit = 100'000;

// The cards of one file's bytes, in order, given in pieces of any size; a
// card that cannot be read (not closed, a line that is no property, text that
// is not in its character set, UTF-8 unless a CHARSET says otherwise) is left
// out. A property in a character set unknown here, or too long to be a name,
// number or address, is left out of its card. Quoted-printable values are
// decoded. What is held stays small however long the file or its lines.
class Reader
{
public:
    Reader();
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    void feed(QByteArrayView bytes);
    // The cards read; a card still open at the end was never closed and is dropped.
    std::vector<ContactCard> finish();

private:
    class Lines;
    std::unique_ptr<Lines> m_lines;
};

std::vector<ContactCard> read(QByteArrayView bytes);

} // namespace vcard
