import "./styles/index.css";
import { bootInterface } from "./boot";

void bootInterface();
