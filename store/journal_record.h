#pragma once

#include "store/diary.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The recovery journal's record format (described in store/journal.h): the
// record line with its length and CRC-32, the payloads in the store's writing
// form (an entry as store::appendEntry writes it), and reading them back. Nothing here touches a file.
namespace store::journal_record {

// Appends the record line "<kind> <length> <crc> <payload>\n".
void appendRecordLine(QByteArray &out, char kind, QByteArrayView payload);

// {<owner>: {}}
void appendOwnerPayload(QByteArray &out, const QString &owner);
// {<owner>: {<key>: <entry>}}, or {<owner>: {<key>: {}}} for a removal
// (`entry` null).
void appendEntryPayload(QByteArray &out, const QString &owner, const QString &key, const Entry *entry);

// The record line starting at `pos`: its kind and payload, and `pos` moved
// past it. False (`pos` unchanged) when the line is cut or damaged.
bool nextRecord(const QByteArray &bytes, qsizetype &pos, char &kind, QByteArrayView &payload);

// Reads a payload that is one object of text fields and nothing else (the
// header's).
bool readHeaderFields(QByteArrayView payload, Entry &out);

// Parses one record ('O', 'E', 'R', 'D', or the prior of an entry, 'P' or
// 'A') and, when `diary` is given, applies a change ('P' and 'A' change
// nothing). The owner and the key it names go to `owner` and `key`, a 'P'
// record's entry to `prior` when given. False when the payload does not fit
// its kind.
bool applyRecord(
    char kind, QByteArrayView payload, Diary *diary, QString &owner, QString &key, Entry *prior = nullptr);

} // namespace store::journal_record
