#pragma once

#include <QByteArrayView>
#include <optional>
#include <string>
#include <string_view>

// A strict reader of one JSON document that hands out its events without
// copying a string: each string comes as its bytes between the quotes, and
// the reader's caller decodes only what it needs (a key, a short value, the
// start of a long text). A body of many megabytes then costs one pass over
// its bytes and no fresh memory, where the library's parse copies every
// string at least twice.
//
// It takes what the library's parse (JsonForms::parse) takes, or less: it
// gives nothing for bytes that parse refuses and also for what it is not sure
// of (a byte order mark, a number so close to zero that a double holds it as
// zero, nesting deeper than the limit); the caller then parses with the
// library.
namespace JsonScan {

// A string of the document.
struct Text {
    QByteArrayView raw;    // the bytes between the quotes, escapes as written
    bool escaped = false;  // holds at least one escape

    // The text as UTF-8, escapes decoded.
    std::string decoded() const;
    // Its first characters, at most `maxBytes` bytes of UTF-8 and never part
    // of a character; `whole` tells whether that is all of it.
    std::string decodedPrefix(qsizetype maxBytes, bool *whole) const;
    // Whether the decoded text is exactly `plain`.
    bool is(std::string_view plain) const;
};

enum class Scalar { null, falseValue, trueValue, number };

// What a read reports, in document order. Each returns false to stop the
// read, which then gives nothing.
class Events {
public:
    virtual ~Events() = default;
    virtual bool startObject() = 0;
    virtual bool key(const Text &name) = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;
    virtual bool string(const Text &value) = 0;
    virtual bool scalar(Scalar value) = 0;
};

// Reads the document in `bytes`: where it ends (after the white space behind
// it; at the end of the bytes or at a NUL, where the library's parse stops
// too), or nothing (see above). Objects and arrays open at once are at most
// `maxDepth`.
std::optional<qsizetype> read(QByteArrayView bytes, Events &events, int maxDepth);

}  // namespace JsonScan
