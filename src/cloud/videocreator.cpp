#include "cloud/videocreator.h"

#include <algorithm>

VideoCreator::VideoCreator(QObject *parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
}

VideoCreator::~VideoCreator()
{
    // Queued and running encodes finish before the object goes.
    m_pool.waitForDone();
}

void VideoCreator::setFfmpegPath(const QString &path)
{
    m_ffmpegPath = path;
    m_ffmpegAvailability = -1;
}

void VideoCreator::setVideoQuality(int crf)
{
    m_crf = std::clamp(crf, 0, 51);
}

void VideoCreator::setVideoResolution(int width, int height)
{
    m_videoWidth = width;
    m_videoHeight = height;
}
