#!/bin/sh
# Stand-in encoder for the failure paths. FAKE_FFMPEG_MODE picks the behaviour; the last
# argument is the output file, as with the real encoder.
for last; do :; done
# The availability probe asks for the version, as the real encoder answers it in every mode; a
# probe caught by "hang" would otherwise outlive the test and be taken for the encoder.
if [ "$1" = "-version" ]; then
    echo "ffmpeg version stand-in"
    exit 0
fi
case "$FAKE_FFMPEG_MODE" in
fail)
    # 400 'a' then 600 'b' on the merged output, then a failing exit.
    printf 'a%.0s' $(seq 1 400)
    printf 'b%.0s' $(seq 1 600)
    exit 3
    ;;
failcomposite)
    # Clips succeed, the composite (the only run with a filter graph) fails after a partial write.
    for a; do
        if [ "$a" = "-filter_complex" ]; then
            printf 'partial' > "$last"
            echo "composite broke"
            exit 4
        fi
    done
    printf 'clip' > "$last"
    exit 0
    ;;
hang)
    # A partial output, then no end: the runner must kill it.
    printf 'partial' > "$last"
    [ -n "$FAKE_FFMPEG_PIDFILE" ] && echo $$ > "$FAKE_FFMPEG_PIDFILE"
    exec sleep 600
    ;;
nooutput)
    exit 0
    ;;
record)
    # Keeps every concat list and the mode of the folder it lies in, then writes the output.
    prev=
    for a; do
        if [ "$prev" = "-i" ] && [ -f "$a" ] && [ "${a%.txt}" != "$a" ]; then
            cp "$a" "$FAKE_FFMPEG_LOG/$(basename "$a")"
            stat -c %a "$(dirname "$a")" > "$FAKE_FFMPEG_LOG/mode"
        fi
        prev=$a
    done
    printf 'fake video' > "$last"
    exit 0
    ;;
esac
echo "unknown FAKE_FFMPEG_MODE" >&2
exit 2
