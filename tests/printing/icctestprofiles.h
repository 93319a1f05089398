/*
 * Builds ICC profiles in memory with Little CMS and writes them to files for tests. make returns
 * the serialized bytes of one of four kinds. One kind is the built-in sRGB display profile. The
 * others are a synthetic RGB output-class profile with linear curves and wide primaries, which may
 * be relabelled as CMYK or stripped of its description. write saves the bytes to a path, returns
 * that path, and aborts the process when writing fails.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <lcms2.h>

// ICC profiles made with Little CMS itself, so tests need no profile files from elsewhere.
namespace IccTestProfiles {

enum class Kind { RgbPrinter, RgbPrinterNoDescription, SrgbDisplay, CmykPrinter };

inline QByteArray make(Kind kind, const char *description = "Test RGB printer")
{
    cmsHPROFILE profile = nullptr;
    if (kind == Kind::SrgbDisplay) {
        profile = cmsCreate_sRGBProfile();
    } else {
        // Linear curves and wider primaries than sRGB, so a conversion visibly changes colours.
        cmsCIExyY white;
        // White point at 6504 K; the primaries below are given against it.
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.68, 0.31, 1.0}, {0.20, 0.74, 1.0}, {0.14, 0.05, 1.0}};
        cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
        cmsToneCurve *curves[3] = {linear, linear, linear};
        profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(linear);
        cmsSetDeviceClass(profile, cmsSigOutputClass);
        // Only the declared colour space changes; the curves stay RGB, giving a printer profile
        // that claims CMYK.
        if (kind == Kind::CmykPrinter)
            cmsSetColorSpace(profile, cmsSigCmykData);
        if (kind == Kind::RgbPrinterNoDescription) {
            // Writing a null tag removes the description, so no description can be read back.
            cmsWriteTag(profile, cmsSigProfileDescriptionTag, nullptr);
        } else {
            cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
            cmsMLUsetASCII(mlu, "en", "US", description);
            cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
            cmsMLUfree(mlu);
        }
    }
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size; the second fills a buffer of that
    // size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

inline QString write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as a failure too, and qFatal ends the test run.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write test profile");
    return path;
}

} // namespace IccTestProfiles
