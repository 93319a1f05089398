#!/bin/sh
# The real encoder, slow to answer "-version" as on a busy or cold-booting machine: it sleeps
# SLOW_FFMPEG_VERSION_DELAY seconds (7 by default) first. Everything else goes straight to the
# real ffmpeg (MQ_REAL_FFMPEG, else /usr/bin/ffmpeg), never to this script again.
if [ "$1" = "-version" ]; then
    sleep "${SLOW_FFMPEG_VERSION_DELAY:-7}"
fi
exec "${MQ_REAL_FFMPEG:-/usr/bin/ffmpeg}" "$@"
