#pragma once

#include <QString>

// One frame upload: the source is first copied beside its target under a hidden ".part" name,
// then, inside the folder's queue, moved over the target in one step and analysed.
class FrameUpload
{
public:
    // Largest frame accepted, in pixels: four times the largest print frame (2362×3543), well
    // below what one decode may cost the booth.
    static constexpr qint64 MaxPixels = 36'000'000;

    struct Result
    {
        enum Kind { ReplaceFailed, Unreadable, NeedsHolePunch, Analysed } kind = Unreadable;
        bool ok = false;
        QString message; // error text of the analysis or the decode failure
        QString warning;
    };

    // Copies into a hidden temporary file in `folder`; its name is not "*.png", so it is never
    // listed. Empty when the copy failed (nothing is left behind then).
    static QString stageCopy(const QString& source, const QString& folder);

    // Moves the staged copy over `dest` and analyses it (worker thread; holds the frame's lock
    // while it writes). A frame the analysis rejects is taken out again: the frame it replaced
    // (and that frame's kept original) comes back, and a new name leaves nothing behind.
    static Result analyse(const QString& staged, const QString& dest, const QString& jsonPath,
                          const QString& resolution, const QString& printer);

    // Moves `source` over `target` in one step (the older file stays whole until then).
    static bool replaceFile(const QString& source, const QString& target);

private:
    // What an upload replaces, kept under hidden names until the new frame is accepted.
    struct Kept
    {
        bool ok = true;
        QString frame;    // the old frame's bytes; empty when there was none
        QString original; // its kept original, moved aside; empty when there was none
    };
    static Kept keepAside(const QString& dest);
    static void putBack(const QString& dest, const Kept& kept);
    static void dropKept(const Kept& kept);
};
