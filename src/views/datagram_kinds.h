// What a datagram means: the kinds of datagram the instruments send, one
// table row each, and the record a decoded datagram becomes. Every view that
// shows meaning (words, JSON, NMEA 0183 sentences) reads that record, never
// the bytes, so that a kind's layout is read in one place only.
#pragma once

#include <stdint.h>

#include "datagram.h"

// An exact decimal, mantissa / 10^places: the bus counts in tenths and
// hundredths, and a binary fraction would show 4.4 ft as 4.3999.
struct Decimal {
    int32_t mantissa;
    uint8_t places;
};

enum class FieldType : uint8_t {
    number,  // a Decimal, in the field's unit
    flag,    // a boolean
    bits,    // raw bits whose meaning is not well attested, in their places in their byte
    text,
};

// The bus's own units; the views add metric figures where they show them.
enum class Unit : uint8_t { none, feet, knots, nautical_miles, degrees, celsius, fahrenheit, arc_minutes };

// How a field reads in the words of the decoded view.
enum class Words : uint8_t {
    labelled,    // ", label value" (no comma first)
    continued,   // " value", part of the field before it: minutes after degrees
    aside,       // " (value)", another form of the field before it
    clock,       // labelled, two digits: the hours of a time
    clock_part,  // ":" and two digits
    date_part,   // "-" and two digits
    when_set,    // the label alone while a flag is set; "label 0x.." while bits are not 0
    hidden,      // for the machines only: a validity the words give as "(not valid)"
};

// Which way a signed or circular number points, in words.
enum class Sides : uint8_t {
    none,
    port_starboard,  // negative to port
    west_east,       // negative west
    from_bow,        // 0..360 clockwise from the bow; past 180 it is to port
};

// Each a bit of its own, so that the notes of many fields can be joined.
enum class Note : uint8_t { none = 0, out_of_range = 1, not_valid = 2 };

constexpr unsigned FIELD_TEXT_CAPACITY = 40;
// The longest key, label and kind name (the table's are held to them when
// built).
constexpr unsigned FIELD_KEY_MAX = 32;
constexpr unsigned FIELD_LABEL_MAX = 32;
constexpr unsigned KIND_NAME_MAX = 32;

struct Field {
    // Stable and unique within a kind; the unit is part of it ("depth_ft"),
    // so that the JSON key and the lookup key are the same.
    const char* key;
    FieldType type;
    Unit unit;
    Words words;
    Sides sides;
    Note note;
    bool flag;
    uint8_t key_length;    // strlen(key), for a writer that copies it whole
    uint8_t label_length;  // strlen(label); 0 with no label
    // Apart from the key: two pointers side by side are written through a
    // vector register, which takes more instructions than two plain moves.
    const char* label;  // in words; null for parts that continue another field
    Decimal number;        // number; bits: the raw value with no places
    char text[FIELD_TEXT_CAPACITY];
};

constexpr unsigned DECODING_MAX_FIELDS = 16;
constexpr unsigned DECODING_ERROR_CAPACITY = 32;

struct DatagramKind;

struct Decoding {
    const DatagramKind* kind;  // null: the command byte is of no known kind
    // Not empty: a known kind that was not decoded, e.g. "4 bytes, 5 expected".
    char error[DECODING_ERROR_CAPACITY];
    uint8_t field_count;
    Field fields[DECODING_MAX_FIELDS];
};

// A decoder sees exactly the row's length of bytes, command byte first.
using DecodeKind = void (*)(const uint8_t* bytes, Decoding& out);

struct DatagramKind {
    uint8_t command;
    uint8_t length;
    const char* name;  // stable, lower case, '_' between words
    DecodeKind decode;
    uint8_t name_length;  // strlen(name)
};

extern const DatagramKind DATAGRAM_KINDS[];
extern const unsigned DATAGRAM_KIND_COUNT;

const DatagramKind* find_kind(uint8_t command);

// Never fails and never reads past the datagram's length: every byte value
// gives a field, a note on a field, or the error.
void decode_datagram(const Datagram& datagram, Decoding& out);

// Null when the decoding has no such field.
const Field* find_field(const Decoding& decoding, const char* key);
