/*
 * Collects decoded PCM through callbacks, while DecodeToEnd() pumps the reader until one of them
 * marks the sink as done.
 */
#include "tools/kora-probe/audio/probe_music.h"

#include <stdio.h>

namespace kora_probe {

void MusicSink::OnDecodeData(const mavel::audio::AudioFrame* frame) {
  ++frames;
  bytes += frame->GetSize();
  if (keep)
    pcm.AppendData(frame->GetData(), frame->GetSize());
  if (on_frame)
    on_frame(frame);
}

void MusicSink::OnDecodeError(int error_code, const std::string& message) {
  error = true;
  code = error_code;
  fprintf(stderr, "decode error %d: %s\n", error_code, message.c_str());
}

void MusicSink::OnDecodeEndOfFile() {
  eof = true;
}

void DecodeToEnd(mavel::audio::AudioFileReaderInterface* reader,
                 MusicSink* sink) {
  // Format and callback are set before the first Decode(), whose results arrive through the sink.
  // The loop ends only when an end or error callback comes.
  reader->SetOutputAudioParameters(48000, 2);
  reader->SetDecodeDataCallback(sink);
  while (!sink->done())
    reader->Decode();
}

}  // namespace kora_probe
