// The main window view. Panels built in other parts of the interface plug in here.

import { MainWindow as MainWindowView, type MainWindowSlots } from "./main/MainWindow";

const slots: MainWindowSlots = {};

export function MainWindow() {
  return <MainWindowView slots={slots} />;
}
