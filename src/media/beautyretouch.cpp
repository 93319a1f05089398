/*
 * Fills a SkinRetouch with pointers to the four skin functions of BeautyProcessor.
 */
#include "media/beautyretouch.h"

#include "filters/beautyprocessor.h"

SkinRetouch beautyRetouch()
{
    SkinRetouch r;
    r.skinBlur = &BeautyProcessor::skinBlur;
    r.applySkinFilter = &BeautyProcessor::applySkinFilter;
    r.brightenSkin = &BeautyProcessor::brightenSkin;
    r.whitenSkin = &BeautyProcessor::whitenSkin;
    return r;
}
