package com.q7150.fcm.sdk;

import ferrox.publisher.standin.Recorder;

/** Stand-in of the SDK's launch screen. */
public class LaunchActivity {
  public static LaunchActivity launchActivity = null;

  public static void exit() {
    Recorder.record("LaunchActivity.exit");
  }
}
