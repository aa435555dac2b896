/*
 * Wraps libopus for mono voice frames of 960 samples (48000 / 50). Each Create returns an owner of
 * the library's state, which the destructor frees, or null with an error text. Decoding falls back
 * from the packet to concealment and then to silence. The codec state carries over between frames,
 * so one decoder serves one stream, in playout order.
 */
#include "roomnet/voice/opus_codec.h"

#include <opus.h>

#include <algorithm>

namespace voice {

std::unique_ptr<VoiceEncoder> VoiceEncoder::Create(const VoiceEncoderSettings& s, std::string& error) {
  int rc = OPUS_OK;
  OpusEncoder* e = opus_encoder_create(kVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &rc);
  if (rc != OPUS_OK || !e) {
    error = std::string("voice encoder: ") + opus_strerror(rc);
    return nullptr;
  }
  // The wrapper takes ownership before the settings are applied, so the early return for a refused
  // setting also frees the encoder.
  std::unique_ptr<VoiceEncoder> enc(new VoiceEncoder(e));
  const int checks[] = {
      opus_encoder_ctl(e, OPUS_SET_BITRATE(s.bitrate)),
      opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(s.complexity)),
      opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)),
      opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(s.inbandFec ? 1 : 0)),
      opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(s.expectedLossPercent)),
  };
  for (int c : checks) {
    if (c != OPUS_OK) {
      error = std::string("voice encoder settings: ") + opus_strerror(c);
      return nullptr;
    }
  }
  return enc;
}

VoiceEncoder::~VoiceEncoder() { opus_encoder_destroy(enc_); }

bool VoiceEncoder::Encode(std::span<const float> frame, std::vector<std::uint8_t>& out) {
  if (frame.size() != static_cast<std::size_t>(kVoiceFrameSamples)) return false;
  // libopus writes straight into this buffer and takes its size as the limit, so it is sized first
  // and cut to the bytes written afterwards.
  out.resize(1275);
  const opus_int32 n =
      opus_encode_float(enc_, frame.data(), kVoiceFrameSamples, out.data(), static_cast<opus_int32>(out.size()));
  if (n < 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(n));
  return true;
}

std::unique_ptr<VoiceDecoder> VoiceDecoder::Create(std::string& error) {
  int rc = OPUS_OK;
  OpusDecoder* d = opus_decoder_create(kVoiceSampleRate, 1, &rc);
  if (rc != OPUS_OK || !d) {
    error = std::string("voice decoder: ") + opus_strerror(rc);
    return nullptr;
  }
  return std::unique_ptr<VoiceDecoder>(new VoiceDecoder(d));
}

VoiceDecoder::~VoiceDecoder() { opus_decoder_destroy(dec_); }

void VoiceDecoder::Decode(std::span<const std::uint8_t> packet, std::span<float> out) {
  const int n =
      opus_decode_float(dec_, packet.data(), static_cast<opus_int32>(packet.size()), out.data(), kVoiceFrameSamples, 0);
  // A packet of another duration is replaced too: 10 ms decodes to 480 samples, not 960.
  if (n != kVoiceFrameSamples) Conceal({}, out);
}

void VoiceDecoder::Conceal(std::span<const std::uint8_t> next, std::span<float> out) {
  // The -1 sends an empty `next` on to plain concealment. The final argument 1 asks for the lost
  // frame's FEC data only, so the packet itself must still go to Decode on its own tick.
  int n = next.empty() ? -1
                       : opus_decode_float(dec_, next.data(), static_cast<opus_int32>(next.size()), out.data(),
                                           kVoiceFrameSamples, 1);
  if (n != kVoiceFrameSamples) n = opus_decode_float(dec_, nullptr, 0, out.data(), kVoiceFrameSamples, 0);
  if (n != kVoiceFrameSamples) std::fill(out.begin(), out.end(), 0.0f);
}

}  // namespace voice
