#pragma once

#include "crash/pending_crash.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace qbk {
class CrashReporter;
}

namespace qbk::gallery {

// One page of the gallery: a name (the PNG's file name stem) and a builder
// that makes the page's widget for the current appearance. Later screens
// add their pages to pages().
struct Page {
    QString name;
    int width = 420; // the width the page is rendered at
    std::function<QWidget *()> build;
};

QList<Page> pages();
// Every page of the gallery, in the order it renders them.
QList<Page> allPages();

// Makes the pictures independent of the machine: the DejaVu fonts as the
// interface's families and the application style (rendering.cpp). False
// when a font is missing.
bool prepareRendering();
// Lays a page out at `width` without showing it.
void layOut(QWidget *page, int width);
// The pages of whole screens (screens.cpp).
QList<Page> screenPages();
// The role views in their states (role_pages.cpp).
QList<Page> rolePages();
QList<Page> composePages();
// The main window and its sidebar (window_pages.cpp).
QList<Page> windowPages();

// Whole screens at the panel's size (or `size`) in a row, each under its
// caption, and the width such a page needs.
inline constexpr QSize kPanelSize(360, 600);
QWidget *screenRow(const QList<QPair<QString, QWidget *>> &screens, QSize size = kPanelSize);
int rowWidth(int screens, QSize size = kPanelSize);
// Screens of their own sizes in a row, top-aligned, each under its caption.
struct ScreenCell {
    QString caption;
    QWidget *screen;
    QSize size;
};
QWidget *screenCells(const QList<ScreenCell> &screens);
// The crash consent view, collapsed and expanded (crash_pages.cpp).
QList<Page> crashPages();
// A crash of the last run with its stored report document.
PendingCrash sampleCrash();
// The tray panel in each of its routes and under the consent sheet, and the
// settings screen in each state of the update service (shell_pages.cpp).
QList<Page> shellPages();
// A crash reporter of `owner`'s offering sampleCrash(), as at launch; its
// crash files live in a scratch folder of the gallery's.
CrashReporter *offeringReporter(QObject *owner);

// A QR-like picture (a fixed pattern with the three finder squares).
QImage sampleCode();

// Page furniture.
// A column with the interface background, 16 pixels of margin.
QWidget *column(QWidget *parent = nullptr);
// A small section title in muted ink.
QWidget *heading(const QString &text);
// A row of widgets, left-aligned, with `spacing`.
QWidget *row(const QList<QWidget *> &widgets, int spacing = 10);
// A widget of a fixed width holding `child`.
QWidget *framed(QWidget *child, int width);
// Adds a titled section to a column.
void addSection(QWidget *column, const QString &title, QWidget *content);

} // namespace qbk::gallery
