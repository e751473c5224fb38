#pragma once

// The process-wide registry of note texts that users typed or saw during this
// run, filed under a few sources. Crash texts are redacted of them before
// anything is written (see crash_redactor.h). Memory only: every run starts
// empty. Thread safe: written on the main thread, read by the crash handlers.
//
// Each note is normalised, counted and put in its place once, when it
// comes in: a change costs work in the notes it hands over, not in the
// number of notes held.

#include "crash/crash_service_interfaces.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qbk::NoteRegistry {

inline constexpr int kMaxNotes = 1000;
inline constexpr qsizetype kMaxScalars = 200000;

// Source names, as the service's other clients file them.
inline const QString &kComposeNote = NoteSource::composeNote;
inline const QString &kSendingNote = NoteSource::sendingNote;
inline const QString &kActiveQueueNotes = NoteSource::activeQueueNotes;

// Adds the notes to the source's history of this run.
void appendHistory(const QStringList &notes, const QString &source);
// Makes the notes the source's current list (an empty list removes it).
void replace(const QStringList &notes, const QString &source);
// The source's current list moved by one change alone: its history gets
// both notes, its current list loses the hidden one (unless another text
// it was given has the same normal form) and gains the shown one. The same
// as appendHistory() and replace() with the whole lists before and after,
// at the cost of the two notes; the same change twice is the same as once.
void applyChange(const ShownNoteChange &change, const QString &source);
// Moves the source's current list and history into the retired notes.
void retire(const QString &source);
// Retires the source, then starts it again with the notes as both its
// current list and its history (the office changed).
void resetSession(const QStringList &notes, const QString &source);
// Drops the sending note and its history without retiring them.
void clearSendingNote();

// Every distinct note under every key, longest first (grapheme clusters).
QStringList snapshot();
// True once the registry overflowed, or while any note has one or two
// characters: such notes are never redacted, so no typed text may be written.
bool needsConservativeCapture();

// For the uncaught-exception path: never waits for the lock. Absent when the
// lock is held (possibly by the crashing thread itself).
std::optional<QStringList> trySnapshot();
// True also when the lock is held.
bool tryNeedsConservativeCapture();

// Whether the registry has overflowed (sticky for the process).
bool overflowed();

// Normalised notes: trimmed of white space, empty ones dropped, one copy of
// each distinct text, in first-seen order.
QStringList normalized(const QStringList &notes);

// Tests only: empties the registry and clears the overflow.
void resetForTesting();

} // namespace qbk::NoteRegistry
