package com.q7150.union.fcm;

/** Notices of the stand-in SDK. */
public interface UnionFcmListener {
  void onFcm(int code, String msg);
}
