#ifndef PROJECTFOLDER_H
#define PROJECTFOLDER_H

#include <QString>

class QWidget;

// Where projects are kept unless the user picks another place, and how a project file's path
// gives the project's folder and name.
namespace ProjectFolder
{
// The default project root beside the program.
QString root();
// Creates a folder one level deep when it is missing, with the log lines of a save.
void make(const QString &folder);

// The project file's path without its extension (the last six characters), "/" separated.
QString folderOf(const QString &projectFile);
// The project's name, the last component of its folder; empty when the path names none.
QString nameOf(const QString &folder);
// A project file name typed without the extension ".ZTPro" gets it.
QString withExtension(const QString &path);
// The project file that opens `folder`: `projectFile`, with its own letter case, when it is
// that folder's file; otherwise the folder's path with ".ZTPro".
QString fileOf(const QString &folder, const QString &projectFile);

// Writes the project file's one line (GB2312, CR LF) whole, or says why not and keeps the old.
bool writeProjectFile(QWidget *parent, const QString &path, const QString &line);
// Why the project `projectFile` cannot be saved: its files (the project file, its folder and the
// files in it, whose names are longer) cannot be made from its name, or the folder found again
// from the name is not the one the name means ("\\", ".", ".."); empty when it can.
QString unfitName(const QString &projectFile);

// The first of the files of project `projectFile` (the project file, its parameter set, its
// curve file) that exists already; empty when none does.
QString existingFile(const QString &projectFile);

// The file dialog for project files, saving or opening, starting at `start` (a folder, or a file
// to propose); a name typed for saving without the extension gets it. Empty when cancelled.
// `confirmReplace` false: the dialog asks nothing about an existing file; its caller decides.
QString chooseFile(QWidget *parent, const QString &title, const QString &start, bool saving,
                   bool confirmReplace = true);
}

#endif // PROJECTFOLDER_H
