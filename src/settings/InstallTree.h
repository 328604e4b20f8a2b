#pragma once
// Where this copy of Pellmont is installed (the tree `cmake --install` makes: bin/pellmont, its
// helper, share/pellmont/build ...), and whether it may replace itself there.
#include <QString>

#include <optional>

struct InstallTree {
    QString root;     // the install tree, empty when the program does not run from one
    QString problem;  // why this copy can't replace itself; empty when it can

    // The tree around `executable` (<root>/bin/pellmont); a build folder is no install tree.
    static InstallTree locate(const QString& executable);
    static InstallTree ofRunningProgram();
    // Empty when the tree's parent is writable, the tree is this user's to replace and it
    // holds nothing but what its manifest lists.
    static QString replaceProblem(const QString& root);
    // Empty when every entry below `root` is one its manifest lists (a folder as a folder); a
    // prefix shared with other programs must never be swapped out. Links are never followed.
    static QString contentsProblem(const QString& root);

    static QString programPath(const QString& root) {
        return root + QStringLiteral("/bin/pellmont");
    }
    static QString buildFile(const QString& root) {
        return root + QStringLiteral("/share/pellmont/build");
    }
    // What `cmake --install` put in the tree, one path a line; a folder's ends in "/".
    static QString manifestFile(const QString& root) {
        return root + QStringLiteral("/share/pellmont/manifest");
    }
    // A real folder holding a regular, executable bin/pellmont, with no link on the way: what
    // may take the installed tree's place.
    static bool holdsProgram(const QString& root);
    // The number in the tree's build file, or nothing when it is missing or not a number.
    static std::optional<long long> readBuild(const QString& root);

    // The program a login item may start: an install tree's, never one in a temporary folder.
    std::optional<QString> loginProgram() const;

    bool canUpdate() const { return !root.isEmpty() && problem.isEmpty(); }
};
