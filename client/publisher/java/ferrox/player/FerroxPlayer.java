package ferrox.player;

/** The engine's player class: holds the current activity. */
public final class FerroxPlayer {
  public static Activity currentActivity = new Activity();

  private FerroxPlayer() {}
}
