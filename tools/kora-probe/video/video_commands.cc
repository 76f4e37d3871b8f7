#include "tools/kora-probe/video/video_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"vid-decode",
     "vid-decode --codec h264|av1 [--framecrc] [--out FILE.yuv] < STREAM",
     RunVidDecode},
    {"sw-video-encode",
     "sw-video-encode --in SRC.yuv --size WxH --fps F [--bitrate KBPS] [--gop "
     "S] [--profile 0|1|2] [--complexity 0|1|2] [--threads N] [--rps] "
     "[--svc] [--unlimited-gop] [--roi X,Y,W,H,S]... [--annexb 0|1] [--out "
     "FILE] [--recon FILE] [--at N:bitrate=K|fps=F|idr|ack=BASE:BITMAP|nearest=N|"
     "rps-idr-fps=F]...   (frame n=.. code=.. type=.. pts=.. gop=.. index=.. "
     "ref=.. size=.. [tid=..]; rps_mode on=.. fps=..; frames=.. bytes=..)",
     RunSwVideoEncode},
    {"nal-split",
     "nal-split --codec h264|h265 [--three-byte] [--length-size N] < DATA",
     RunNalSplit},
    {"sei",
     "sei --encode TYPE HEX [--hevc] [--start-code] | --decode HEX [--hevc]",
     RunSei},
    {"vid-stats",
     "vid-stats < SCRIPT   (lines: at MS event CODE [native W H | encoded "
     "TYPE BYTES | value V] | at MS | threshold MS | interval MS | snapshot "
     "[STREAM])",
     RunVidStats},
    {"pixconv",
     "pixconv --from 420v|420f|y420|f420|BGRA --to FMT --size WxH "
     "[--png FILE] < IN > OUT",
     RunPixConv},
    {"annexb", "annexb --to-avcc|--from-avcc [--hevc] < IN > OUT", RunAnnexB},
    {"pixtransform",
     "pixtransform --from FMT --to FMT --src WxH --dst WxH --rotation 0-3 "
     "--mirror 0|1 --fill 0|1|2 < IN > OUT",
     RunPixTransform},
    {"gl-info", "gl-info [--refuse-es3]", RunGlInfo},
    {"gl-draw",
     "gl-draw --format 420v|420f|y420|f420|BGRA --size WxH [--matrix 601|709] "
     "[--rgba-tag] --out-size WxH --fill 0|1|2 --rotation 0-3 --mirror "
     "auto|enable|disable [--orientation 1-8] [--crop X,Y,W,H] --png OUT.png "
     "< RAW",
     RunGlDraw},
    {"frame-coords",
     "frame-coords KEY=VALUE... (input=WxH output=WxH fill= orientation= "
     "mirror= rotation= flip= crop=X,Y,W,H landscape= preorder= vflip=)",
     RunFrameCoords},
    {"gl-shader",
     "gl-shader NAME [UNIFORM=V[,V...]...] --in A.png [--in2 B.png] --png "
     "OUT.png",
     RunGlShader},
    {"pixtransfer",
     "pixtransfer --from BGRA|420v|420f|y420|f420 --to 420v|420f|y420|f420 "
     "--size WxH [--dst-size WxH] [--matrix 601|709] [--inactive] < IN > OUT",
     RunPixTransfer},
    {"timed-output",
     "timed-output --interval MS --cache N --keep-last 0|1 --run MS < PUSHES "
     "(lines: at MS push NAME)",
     RunTimedOutput},
    {"gsensor",
     "gsensor [--disabled] --mode 0-3 --device-orientation N "
     "--interface-orientation N --home N --rotation R",
     RunGSensor},
    {"metal-draw",
     "metal-draw --format 420v|y420|BGRA --size WxH [--matrix 601|709|none] "
     "--png OUT.png < RAW",
     RunMetalDraw},
    {"camera",
     "camera --front 0|1 --size WxH --fps N --run MS [--stall] [--deny] "
     "[--no-camera] [--switch-at MS] [--zoom X] [--raw OUT.nv12] "
     "[--png-first OUT.png]",
     RunCamera},
    {"video-effect",
     "video-effect --in IN.png [--beauty STYLE:LEVEL:WHITE:RUDDY[:sharp]] "
     "[--lut T.png[:INTENSITY]] [--lut2 L.png|-:R.png|-:LI:RI:RATIO] "
     "[--watermark W.png:X,Y,W,H[:local]] [--repeat N] --out OUT.png",
     RunVideoEffect},
    {"video-render",
     "video-render --in FILE --size WxH --format nv12|i420|bgra [--count N] "
     "[--interval-ms N] --view VWxVH [--fill 0|1|2] [--rotation 0-3] "
     "[--mirror 0|1|2] [--bg 0xRRGGBBAA] [--renderer gl|metal] "
     "[--snapshot OUT.png] [--custom FORMAT:TYPE [--custom-size WxH] "
     "--custom-out FILE] [--point X,Y[,front]] [--background]",
     RunVideoRender},
    {"video-encode",
     "video-encode --in FILE --size WxH --format nv12|i420|bgra [--in-fps N] "
     "[--fps N] [--bitrate KBPS] [--gop S] [--strategy 0-3] [--usage 0|1] "
     "[--ref gop|rps|unlimited] [--roi X,Y,W,H,S]... [--annexb 0|1] "
     "[--keyframe-at N]... [--realtime] [--hevc] [--vt-fault create-fail"
     "[:N|always]|encode-status:S@K[xN]|output-error@K|stuck@K]... "
     "[--out FILE] [--frames FILE]",
     RunVideoEncode},
    {"video-encode-rules",
     "video-encode-rules < LINES   (set strategy|usage|hevc|supports_hevc|"
     "rps|svc|roi V | error CODE | throttle FPS RPSIDR PTS... | report "
     "TYPE... | fit SW SH TW TH)",
     RunVideoEncodeRules},
    {"screen-share",
     "screen-share --group ID --group-root DIR --notify-dir DIR --run MS "
     "[--out OUT.h264] [--key-at MS] [--bitrate-at MS:KBPS] [--pause-at MS] "
     "[--stop-at MS]",
     RunScreenShare},
    {"screen-ext-fake",
     "screen-ext-fake --group ID --group-root DIR --notify-dir DIR --in "
     "FILE.h264 --fps N [--frames N] [--connect-delay MS]",
     RunScreenExtFake},
    {"tunnel-packet",
     "tunnel-packet --type T [--header k=v,...] [--payload HEX]",
     RunTunnelPacket},
    {"custom-source",
     "custom-source --fps N --run MS [--transcoding] [--min-frames N] "
     "< FRAMES (lines: at MS "
     "WxH nv12f|nv12v|i420f|i420v|bgra|rgba|unknown|texture|encoded "
     "HEXFILE|pattern)",
     RunCustomSource},
    {"camera-manager", "camera-manager --observe N --run MS", RunCameraManager},
    {"video-consume",
     "video-consume --in FILE.h264|FILE.h265 [--fps N] [--strategy 0-3] "
     "[--scene 0|1] [--pause-at N] [--resume-at N] [--background-at N] "
     "[--restart-at N] [--snapshot stream:OUT.png] [--hevc] [--pts FILE] "
     "[--lockstep] "
     "[--vt-fault dec-create-fail[:N|always]|dec-status:S@K[xN]|"
     "dec-no-output[@K]]   (event "
     "decoder_type|decode_first|warning|error|"
     "request_key_frame ...; notification id=53|54; stats received= "
     "decoded= rendered= render_ts=; session created n=N; sorter dropped "
     "pts=MS)",
     RunVideoConsume},
    {"video-produce",
     "video-produce --source camera|custom|still|app-screen [--camera WxH@FPS] "
     "[--front] "
     "[--in FILE --size WxH --format nv12|i420|bgra] [--image PNG] "
     "[--seconds S] [--min-frames N] [--encode STREAM:WxH:FPS:KBPS[:GOP]]... "
     "[--strategy N] [--view WxH] [--snapshot view|stream:OUT.png] "
     "[--custom-render "
     "FORMAT:TYPE] "
     "[--pause-at MS --resume-at MS] [--key-at MS]... --out-dir DIR   (event "
     "camera_started|capture_first_frame|encoder_type|decided_params|"
     "render_first|warning|error ...; captured=N; encoded stream=N frames=N "
     "keyframes=N bytes=N width=W height=H)",
     RunVideoProduce},
    {"video-preprocess",
     "video-preprocess --in FILE --size WxH --format nv12|i420|bgra|rgba "
     "[--count N] --out-size WxH --out-format 2|4|5 [--features 8|30] "
     "[--rotation 0-3] [--mirror 0|1] [--gsensor MODE:HOME] [--fill 0|1] "
     "[--custom-res WxH] [--roi X,Y,W,H,S]... [--roi-skip] "
     "[--custom FORMAT:TYPE:inplace|replace|wrong-size|negate] [--lut PNG] "
     "[--watermark PNG:X,Y,W[:local]] [--beauty STYLE:LEVEL] "
     "[--preview OUT.png] [--background-at N] --out FILE [--frames FILE]   "
     "(skip=0|1 at=N at start and every flip; per frame to --frames: n=N "
     "width=W height=H format=F same=0|1 roi=X,Y,W,H,S;...; frames in=N "
     "out=N preview=N cost_ms=AVG)",
     RunVideoPreprocess},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterVideoCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
