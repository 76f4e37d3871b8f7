#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"h264enc-defaults",
     "h264enc-defaults [--complexity-defaults]   (NAME=VALUE per field)",
     RunH264EncDefaults},
    {"h264enc-validate",
     "h264enc-validate [--base] [NAME=VALUE ...]   (log lines, changed "
     "fields, result=N)",
     RunH264EncValidate},
    {"h264enc-init",
     "h264enc-init [--size WxH] [NAME=VALUE ...] [--adjust NAME=VALUE ...]   "
     "(log lines, init=N, context sizes, adjust=inplace|reset result=N, "
     "memory_after_free=BYTES)",
     RunH264EncInit},
    {"h264enc-block",
     "h264enc-block idct4|idct8|dc16|dct4|dct8|quant4|satd WxH|sad WxH|sa8d|"
     "mc-luma DX DY|mc-chroma DX DY|pred4x4 M|pred8x8 M|pred16x16 M|"
     "predchroma M [--qp Q] [--intra 0|1] [--avail BITS]   (integers on "
     "stdin, out=V,...)",
     RunH264EncBlock},
    {"h264enc-mvp",
     "h264enc-mvp   (lines left=X,Y,R top=.. topright=.. topleft=.. ref=R "
     "part=16x16|16x8:0|16x8:1|8x16:0|8x16:1|skip on stdin, mvp=X,Y)",
     RunH264EncMvp},
    {"h264enc-alloc", "h264enc-alloc ALIGN SIZE...", RunH264EncAlloc},
    {"h264enc-bits",
     "h264enc-bits   (lines u N V|ue V|se V|te R V|trailing|flush on stdin, "
     "hex=BYTES bits=N)",
     RunH264EncBits},
    {"h264enc-nal",
     "h264enc-nal TYPE REF_IDC [--ext IDR,DID,TID,DISCARDABLE]   (payload hex "
     "on stdin, hex=UNIT)",
     RunH264EncNal},
    {"h264enc-preprocess",
     "h264enc-preprocess --size WxH --coded WxH --format 23|26 [--roi N] "
     "--out OUT   (picture on stdin, roi_valid=0|1)",
     RunH264EncPreprocess},
    {"h264enc-paramsets",
     "h264enc-paramsets --out FILE [--writes N] [--reinit-at "
     "K:NAME=VALUE,...] [NAME=VALUE ...]   (per write: write=K nals=.. "
     "sps_id=.. pps_id=.. bytes=B)",
     RunH264EncParamsets},
    {"h264enc-encode",
     "h264enc-encode --in SRC.yuv --size WxH --fps F [--frames N] [--out "
     "OUT.264] [--recon REC.yuv] [--set NAME=VALUE]... "
     "[--at N:idr|N:intra|N:option=CODE:VALUE|N:bitrate=L:BPS|"
     "N:maxbitrate=L:BPS|N:ltr=0|1]... [--timestamps FILE] [--ack LAG "
     "[--lose N,...]] [--flush] [--stats]   (per option: "
     "option n=.. code=.. result=..; per call: frame n=.. result=.. type=.. "
     "nals=.. bytes=.. qp=.. refs=POC,... ltr=0|1 mmco=OPS; then frames=.. "
     "bytes=.. kbps=.. fps=..; with "
     "--stats: stats width=.. height=.. fps=.. ...)",
     RunH264EncEncode},
    {"h264enc-vp",
     "h264enc-vp METHOD --size WxH [--dst WxH] [--angle A] [--ref REF.yuv] "
     "[--out OUT.yuv]   (I420 on stdin; result=N, then change=.. blocks=.., "
     "sad=.., background=HEX, complexity=.. or scroll=.. offset=..)",
     RunH264EncVp},
    {"h264enc-parallel",
     "h264enc-parallel K --in SRC.yuv --size WxH --fps F [--frames N] "
     "[--set NAME=VALUE]...   (K encoders at once on K threads; per "
     "encoder: encoder i=.. frames=N md5=HEX)",
     RunH264EncParallel},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterCodecCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
