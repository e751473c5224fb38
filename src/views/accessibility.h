#pragma once

// How assistive technology (a screen reader through AT-SPI) reads the
// interface's own widgets. Qt gives its stock widgets a role, a name and
// their actions; the widgets of src/views draw themselves, so this file
// gives them theirs:
//
// - plain-style buttons (PlainButton) are push buttons, check boxes, radio
//   buttons (a single choice), menu buttons, menu items or links
//   (PlainButton::setAccessibleRole); every way of pressing or toggling one
//   through assistive technology is a click, as the mouse and the keyboard
//   make it;
// - texts (TextLabel, SectionHeader, IdentityTag) are labels, headings or
//   alerts, named by their text;
// - windows are windows, named by their title and told apart by their
//   accessible description;
// - a tooltip made by plainToolTip() is never read as markup.
//
// installAccessibility() puts the interfaces in place; the widgets that
// need them call it from their constructors, so it is there before any of
// them is read.

#include <QString>

class QWidget;

namespace qbk {

void installAccessibility();

// A tooltip as a description: rich text (plainToolTip()'s paragraph mark
// included) as its plain text, anything else unchanged.
QString plainDescription(const QString &toolTip);

// Assistive technology reads `widget`'s parts (a class of its own, not a
// bare QWidget) in the order the screen shows them, top to bottom and then
// left to right, rather than in the order they were made: for a view whose
// parts float over others or come and go.
void setReadsInScreenOrder(QWidget *widget);

// Tells assistive technology that `widget` (an alert: a TextLabel of the
// alert role) has something to say now.
void announceAlert(QWidget *widget);

} // namespace qbk
