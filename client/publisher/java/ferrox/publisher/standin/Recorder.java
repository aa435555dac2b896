package ferrox.publisher.standin;

import java.util.ArrayList;
import java.util.List;

/**
 * The stand-in SDK's record of every call it received, in order, and the
 * switch for its launch screen. Stands in for the publisher's closed SDK,
 * which is not part of this program.
 */
public final class Recorder {
  private static final List<String> CALLS = new ArrayList<>();

  private Recorder() {}

  public static synchronized void record(String call) {
    CALLS.add(call);
  }

  /** Every call so far, joined by " | ". */
  public static synchronized String joined() {
    return String.join(" | ", CALLS);
  }

  public static synchronized void clear() {
    CALLS.clear();
  }

  /** Whether the launch screen object exists (read by notice 2005). */
  public static void setLaunchScreen(boolean present) {
    com.q7150.fcm.sdk.LaunchActivity.launchActivity = present ? new com.q7150.fcm.sdk.LaunchActivity() : null;
  }
}
