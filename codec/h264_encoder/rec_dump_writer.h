// Writes a layer's reconstruction dump (the picture area, cropped by the
// SPS when it crops, as I420; one picture after the other) a band of
// macroblock rows at a time.
//
// Design: with slices coded on several threads and a filter that keeps to
// each slice, a slice's rows are final once its task has ended. The frame
// thread, otherwise idle while the tasks run, writes those rows then
// instead of writing the whole picture after the last task (about 1.2 ms
// of a 720p picture, the largest serial part of
// bench/h264_encoder_bench.cc BM_Qv264Threads720p). Each band goes to its
// own place in the file, so the file is the same as a whole-picture
// write; it is complete when the picture's encode call returns.
//
// Owned by the slice-threading record; used on the encoder's calling
// thread only.
#ifndef CODEC_H264_ENCODER_REC_DUMP_WRITER_H_
#define CODEC_H264_ENCODER_REC_DUMP_WRITER_H_

#include <stdint.h>
#include <sys/types.h>

#include <vector>

#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

class CQvsRecDumpWriter {
 public:
  CQvsRecDumpWriter() = default;
  ~CQvsRecDumpWriter();
  CQvsRecDumpWriter(const CQvsRecDumpWriter&) = delete;
  CQvsRecDumpWriter& operator=(const CQvsRecDumpWriter&) = delete;

  // Opens `file_name` ("rec<layer>.yuv" when empty) for `pic`, after what
  // the file holds when `append`, else emptied; false when it cannot.
  bool Begin(const TagPicture* pic,
             const char* file_name,
             int32_t layer,
             bool append,
             const TagQvsSPS* sps);
  // Writes macroblock rows [first_row, end_row) of the picture area.
  void WriteRows(int32_t first_row, int32_t end_row);
  // Closes the file.
  void End();

 private:
  void WritePlaneRows(int32_t plane, int32_t first_row, int32_t end_row);

  int fd_ = -1;
  const TagPicture* pic_ = nullptr;
  off_t base_ = 0;
  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  // One plane band, gathered from the picture's strided rows for one
  // write; kept across pictures.
  std::vector<uint8_t> band_;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_REC_DUMP_WRITER_H_
