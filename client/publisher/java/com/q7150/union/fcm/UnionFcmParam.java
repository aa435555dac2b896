package com.q7150.union.fcm;

import ferrox.publisher.standin.Recorder;

/** Stand-in of the SDK's start parameters. */
public final class UnionFcmParam {
  final String gameId;
  final String defaultPassword;
  final String contact;

  private UnionFcmParam(Builder b) {
    gameId = b.gameId;
    defaultPassword = b.defaultPassword;
    contact = b.contact;
  }

  public static final class Builder {
    private String gameId;
    private String defaultPassword;
    private String contact;

    public Builder() {
      Recorder.record("new UnionFcmParam$Builder");
    }

    public Builder setGameId(String v) {
      Recorder.record("setGameId(" + v + ")");
      gameId = v;
      return this;
    }

    public Builder setDefaultPassword(String v) {
      Recorder.record("setDefaultPassword(" + v + ")");
      defaultPassword = v;
      return this;
    }

    public Builder setContact(String v) {
      Recorder.record("setContact(" + v + ")");
      contact = v;
      return this;
    }

    public UnionFcmParam build() {
      Recorder.record("build");
      return new UnionFcmParam(this);
    }
  }
}
