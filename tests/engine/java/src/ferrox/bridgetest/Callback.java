package ferrox.bridgetest;

/** Implemented on the native side in the bridge tests. */
public interface Callback {
  String onEvent(int code, String msg);
}
