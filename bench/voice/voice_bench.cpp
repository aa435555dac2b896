// Encode and decode of one 20 ms voice frame through our codec wrapper, and
// the same calls on the library directly with the same settings, in one run.
//   cmake --build build-rel --target voice_bench && build-rel/bench/voice_bench
#include <benchmark/benchmark.h>
#include <opus.h>

#include <vector>

#include "roomnet/voice/opus_codec.h"
#include "roomnet/voice/voice_source.h"

namespace {

using voice::kVoiceFrameSamples;

// One second of the speech-like signal, 50 frames.
const std::vector<float>& Pcm() {
  static const std::vector<float> pcm = [] {
    std::vector<float> v(50 * kVoiceFrameSamples);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = voice::SpeechLikeSample(i);
    return v;
  }();
  return pcm;
}

OpusEncoder* DirectEncoder() {
  const voice::VoiceEncoderSettings s;
  int rc = 0;
  OpusEncoder* e = opus_encoder_create(voice::kVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &rc);
  opus_encoder_ctl(e, OPUS_SET_BITRATE(s.bitrate));
  opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(s.complexity));
  opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(1));
  opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(s.expectedLossPercent));
  return e;
}

const std::vector<std::vector<std::uint8_t>>& Packets() {
  static const auto packets = [] {
    std::vector<std::vector<std::uint8_t>> out;
    OpusEncoder* e = DirectEncoder();
    for (int f = 0; f < 50; ++f) {
      std::vector<std::uint8_t> p(1275);
      p.resize(opus_encode_float(e, Pcm().data() + f * kVoiceFrameSamples, kVoiceFrameSamples, p.data(), 1275));
      out.push_back(std::move(p));
    }
    opus_encoder_destroy(e);
    return out;
  }();
  return packets;
}

void BM_EncodeVoiceEncoder(benchmark::State& state) {
  std::string error;
  auto enc = voice::VoiceEncoder::Create({}, error);
  std::vector<std::uint8_t> out;
  int f = 0;
  for (auto _ : state) {
    enc->Encode(std::span(Pcm().data() + f * kVoiceFrameSamples, kVoiceFrameSamples), out);
    benchmark::DoNotOptimize(out.data());
    f = (f + 1) % 50;
  }
}
BENCHMARK(BM_EncodeVoiceEncoder);

void BM_EncodeOpusDirect(benchmark::State& state) {
  OpusEncoder* e = DirectEncoder();
  std::vector<std::uint8_t> out(1275);
  int f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        opus_encode_float(e, Pcm().data() + f * kVoiceFrameSamples, kVoiceFrameSamples, out.data(), 1275));
    f = (f + 1) % 50;
  }
  opus_encoder_destroy(e);
}
BENCHMARK(BM_EncodeOpusDirect);

void BM_DecodeVoiceDecoder(benchmark::State& state) {
  std::string error;
  auto dec = voice::VoiceDecoder::Create(error);
  std::vector<float> out(kVoiceFrameSamples);
  int f = 0;
  for (auto _ : state) {
    dec->Decode(Packets()[f], out);
    benchmark::DoNotOptimize(out.data());
    f = (f + 1) % 50;
  }
}
BENCHMARK(BM_DecodeVoiceDecoder);

void BM_DecodeOpusDirect(benchmark::State& state) {
  int rc = 0;
  OpusDecoder* d = opus_decoder_create(voice::kVoiceSampleRate, 1, &rc);
  std::vector<float> out(kVoiceFrameSamples);
  int f = 0;
  for (auto _ : state) {
    const auto& p = Packets()[f];
    benchmark::DoNotOptimize(
        opus_decode_float(d, p.data(), static_cast<opus_int32>(p.size()), out.data(), kVoiceFrameSamples, 0));
    f = (f + 1) % 50;
  }
  opus_decoder_destroy(d);
}
BENCHMARK(BM_DecodeOpusDirect);

}  // namespace

BENCHMARK_MAIN();
