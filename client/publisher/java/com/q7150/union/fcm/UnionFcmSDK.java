package com.q7150.union.fcm;

import ferrox.player.Activity;
import ferrox.publisher.standin.Recorder;

/**
 * Stand-in of the publisher's SDK entry class: records every call, and can
 * raise a notice from a thread of its own as the real one does.
 */
public final class UnionFcmSDK {
  private static UnionFcmListener listener;

  private UnionFcmSDK() {}

  public static void initSDK(Activity activity, UnionFcmParam param, UnionFcmListener l) {
    Recorder.record("initSDK(" + (activity != null ? "activity" : "null") + ", " + param.gameId + ", "
        + param.defaultPassword + ", " + param.contact + ", " + (l != null ? "listener" : "null") + ")");
    listener = l;
  }

  public static void setDebug(boolean debug) {
    Recorder.record("setDebug(" + debug + ")");
  }

  public static void releaseSDK() {
    Recorder.record("releaseSDK");
    listener = null;
  }

  /** Stand-in only: the SDK raises `code` from its own thread; returns when delivered. */
  public static void raiseNotice(int code, String msg) throws InterruptedException {
    UnionFcmListener l = listener;
    if (l == null) return;
    Thread t = new Thread(() -> l.onFcm(code, msg), "fcm-sdk-notice");
    t.start();
    t.join();
  }
}
