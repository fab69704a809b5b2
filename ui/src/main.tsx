// The interface font that ships with the application (SIL Open Font License):
// its unicode-range pieces load only where no installed font of the stack has
// the characters a page shows.
import "@fontsource-variable/noto-sans-sc";
import "./styles/index.css";
import { bootInterface } from "./boot";

void bootInterface();
