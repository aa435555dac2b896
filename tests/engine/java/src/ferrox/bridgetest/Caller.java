package ferrox.bridgetest;

/** Calls a Callback on the calling thread or on a thread of its own. */
public final class Caller {
  private Caller() {}

  public static String callNow(Callback c, int code, String msg) {
    return c.onEvent(code, msg);
  }

  public static String callFromThread(Callback c, int code, String msg) throws InterruptedException {
    String[] out = new String[1];
    Thread t = new Thread(() -> out[0] = c.onEvent(code, msg), "caller-thread");
    t.start();
    t.join();
    return out[0];
  }
}
